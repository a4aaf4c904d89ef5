#pragma once
// pellmar-tool query: sends a real update query to a server and prints the deciphered reply.
//
//   pellmar-tool query [--address A] [--port P] [--password K] [--raw]
//                      [--version V] [--channel C] [--client-id ID] NAME
//
// --address: the server's host, or scheme and host as the client's setting holds it
// (default 127.0.0.1, "http://" added when no scheme is given); --port (default 12345);
// --password: the network transfer password (default 80706). NAME is sent as it is (no
// directory or extension is cut). The reply is printed as the record's text form
// name□version□forced flag□update URL□other information□ and a newline, in UTF-8 on POSIX
// unless --raw asks for the GBK bytes.
//
// --version, --channel and --client-id send a check-in header (shared/CheckinHeader.h) with
// those fields, as a copy of that version on that channel would: the answer is what such a copy
// gets, and the server counts it among its check-ins. Without them no header is sent.
//
// Exit codes: 0 a record came back; 3 no reply (no connection, or the server closed it without
// a byte: another password, or a name it refuses); 4 a reply without a record (the application
// has no saved record, or the reply does not decipher to one); 2 wrong usage.

namespace pellmar::tool {

inline constexpr int kQueryNoReply = 3;
inline constexpr int kQueryNoRecord = 4;

// argv holds the arguments after "query".
int RunQueryCommand(int argc, char** argv);

}  // namespace pellmar::tool

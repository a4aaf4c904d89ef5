#pragma once
// The system's socket headers, for the parts of Socket that use the same calls everywhere
// (getaddrinfo and its list): Winsock 2 on Windows, BSD sockets elsewhere.

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#pragma once
// The catalogue: the ordered applications the server knows, with the login-record handle of
// each, and the stored copy "软件列表" in the configuration file (every name followed by "□").
// This model owns the rows; a window only mirrors them through CatalogueObserver.
//
// Rows are numbered from 1. A row's name is kept byte for byte, but its record lives under a key
// of the configuration file, and keys compare by the profile's rule (ASCII case-blind, blanks
// around ignored): two names with the same key would share one record, so the catalogue never
// takes a second name for a key that a row already has (FindRecordOwner). The name rules are
// static functions, so that every program that edits the run folder applies the same ones.
// Call only from the thread that owns the server engine (the GUI thread on Windows, the event
// loop on POSIX).
//
// Other programs may change the stored list while the server runs (pellmar-tool's
// administration commands, or another engine on the same run folder). Every change therefore
// holds the profile lock, reads the stored list afresh and applies only its own step (one name
// appended, one name removed) to what it read, so neither side loses the other's change; the
// rows follow the file at that moment.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/LoginRecords.h"

namespace pellmar {

// Told about every change of the rows, after the change. A window mirrors the rows in its list:
// on RowAppended it adds a row showing serial number `row` and `name`; on RowDeleted it removes
// list row `row` and renumbers the serial numbers of the rows below; on RowsReloaded it rebuilds
// the whole list from the catalogue.
class CatalogueObserver {
  public:
    virtual ~CatalogueObserver() = default;
    virtual void RowAppended(int row, const std::string& name) = 0;
    virtual void RowDeleted(int row) = 0;
    virtual void RowsReloaded() = 0;
};

struct CatalogueRow {
    std::string name;
    int loginRecordHandle = 0;  // 0: no login-record file
};

// Why a name is not appended.
enum class AppendRefusal {
    kNone,
    kFull,         // already kMaxRows rows, or the stored list would exceed the read limit
    kUnstorable,   // the name breaks a name rule (IsAcceptableNewName)
    kKeyTaken,     // a row already owns the name's record key (FindRecordOwner)
    kWriteFailed,  // the stored list could not be written; nothing changed
};

class Catalogue {
  public:
    static constexpr int kMaxRows = 1000;
    // The longest name that may be added; real program names never come near it, and a longer
    // one would let a single query use up the stored list's room.
    static constexpr std::size_t kMaxNewNameBytes = 100;

    // `configFile`: the configuration file holding "软件列表"; `loginRecords` outlives this.
    Catalogue(std::string configFile, LoginRecordFiles& loginRecords);

    // At most one observer; nullptr detaches it.
    void SetObserver(CatalogueObserver* observer) { observer_ = observer; }

    // Start-up: reads "软件列表", splits it at "□" (the splitting rule) and makes one row per
    // piece, in order, each with its login-record file opened. At most kMaxRows names are
    // taken. Replaces any rows held before; the observer gets RowsReloaded.
    void Load();

    int Count() const { return static_cast<int>(rows_.size()); }
    // Row `row` (1..Count()).
    const CatalogueRow& Row(int row) const { return rows_[static_cast<std::size_t>(row - 1)]; }
    const std::string& NameAt(int row) const { return Row(row).name; }

    // Makes the rows follow the stored list when the file holds one that differs from them: rows
    // of names that stay keep their login-record handles, new names get their files opened,
    // rows of vanished names go (their files stay open, as after a deletion). The observer gets
    // RowsReloaded. Nothing changes when the file or the item is missing. True when the rows
    // changed.
    bool Refresh();

    // The first row whose name equals `name` byte for byte, or 0.
    int FindApplication(std::string_view name) const;
    // The row whose record is the record of `name`: the row of that exact name, else the first
    // row whose name is the same key by the profile's comparison; 0 when none.
    int FindRecordOwner(std::string_view name) const;

    // Whether `name` may become a row: why not, or AppendRefusal::kNone (never WriteFailed).
    AppendRefusal CheckAppend(std::string_view name) const;

    // Appends `name` as a new last row: login-record file opened, stored list rewritten with the
    // new name last, observer told. The new row, or 0 when CheckAppend refuses or the stored list
    // cannot be written (then the row is taken back and the observer hears nothing); `refusal`,
    // when given, receives the reason. Under the profile lock the rows are refreshed first, so a
    // name that another program has stored meanwhile is refused as KeyTaken.
    int AppendApplication(std::string_view name, AppendRefusal* refusal = nullptr);

    // Deletes row `row`: the record item of its name is written empty (the key stays) unless
    // that key is not the name's own or another row shares it, the row is removed and the rows
    // below move up, the stored list is rewritten from the remaining rows (the empty text when
    // none is left), observer told. The login-record file stays open. False (nothing done) when
    // `row` is not 1..Count(). A failed write of the stored list keeps the row. Under the profile
    // lock the rows are refreshed first and the name of row `row` is looked up again; false when
    // another program has removed it meanwhile.
    bool DeleteApplication(int row);

    // The stored list text of the current rows.
    std::string StoredListText() const;

    // ---- Name rules -------------------------------------------------------------------------
    // Whether a name can be stored faithfully in the list and as a key: false for CR, LF or
    // another control byte, "=", a leading "[", or the symbols "□" and "※" (checked per
    // character, so trail bytes never match).
    static bool IsStorableName(std::string_view name);
    // Whether the record of `name` is stored under a key of its own: the key is not a settings
    // key (kSettingsKeys, by the profile's comparison), the key writer does not rewrite it (no
    // "框…_"), and the name neither has blanks around it nor begins with "[" once trimmed (it
    // would be read back under another key or written as a section header).
    static bool HasOwnRecordKey(std::string_view name);
    // Whether reading the record of `name` would read a setting instead (its key is a settings
    // key by the profile's comparison, leading control bytes and blanks ignored).
    static bool NamesASetting(std::string_view name);
    // The rules for a name a query or the author adds: storable, a key of its own, and at most
    // kMaxNewNameBytes bytes. Rows read from an older file are kept even when they break them.
    static bool IsAcceptableNewName(std::string_view name);

  private:
    std::optional<std::string> ReadStoredList() const;
    bool WriteStoredList(std::string_view listText);

    std::string configFile_;
    LoginRecordFiles& loginRecords_;
    std::vector<CatalogueRow> rows_;
    CatalogueObserver* observer_ = nullptr;
};

}  // namespace pellmar

#pragma once
// The catalogue: the ordered applications the server knows, with the login-record handle of
// each, and the stored copy "软件列表" in the configuration file (every name followed by "□").
// This model owns the rows; a window only mirrors them through CatalogueObserver.
//
// Rows are numbered from 1. Names compare byte for byte (case and surrounding spaces count;
// the empty text is a valid name). Call only from the thread that owns the server engine
// (the GUI thread on Windows, the event loop on POSIX).

#include <cstddef>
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
    None,
    Full,        // already kMaxRows rows, or the stored list would exceed the read limit
    Unstorable,  // the name cannot be kept faithfully in the configuration file
};

class Catalogue {
  public:
    static constexpr int kMaxRows = 1000;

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

    // The first row whose name equals `name` byte for byte, or 0.
    int FindApplication(std::string_view name) const;

    // Whether `name` may become a row: why not, or AppendRefusal::None.
    AppendRefusal CheckAppend(std::string_view name) const;

    // Appends `name` as a new last row: login-record file opened, stored list rewritten with the
    // new name last, observer told. Returns the new row, or 0 when CheckAppend refuses (then
    // nothing changes and nothing is written). Does not look for duplicates.
    int AppendApplication(std::string_view name);

    // Deletes row `row`: the record item of its name is written empty (the key stays), the row is
    // removed and the rows below move up, the stored list is rewritten from the remaining rows
    // (the empty text when none is left), observer told. The login-record file stays open.
    // False (nothing done) when `row` is not 1..Count().
    bool DeleteApplication(int row);

    // The stored list text of the current rows.
    std::string StoredListText() const;

    // Why a name cannot be stored faithfully: CR, LF or another control byte, "=", a leading "[",
    // or the symbols "□" and "※" (checked per character, so trail bytes never match).
    static bool IsStorableName(std::string_view name);

  private:
    void WriteStoredList(std::string_view listText);

    std::string configFile_;
    LoginRecordFiles& loginRecords_;
    std::vector<CatalogueRow> rows_;
    CatalogueObserver* observer_ = nullptr;
};

}  // namespace pellmar

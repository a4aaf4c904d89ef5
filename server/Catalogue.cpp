#include "server/Catalogue.h"

#include "shared/ProfileFile.h"
#include "shared/Text.h"

namespace pellmar {

namespace {
constexpr char kSoftwareListKey[] = "软件列表";
}  // namespace

Catalogue::Catalogue(std::string configFile, LoginRecordFiles& loginRecords)
    : configFile_(std::move(configFile)), loginRecords_(loginRecords) {}

void Catalogue::Load() {
    rows_.clear();
    const std::string listText = ReadConfigItem(kSoftwareListKey, configFile_);
    for (std::string& name : SplitText(listText, FieldSeparator())) {
        if (Count() >= kMaxRows) {
            break;
        }
        CatalogueRow row;
        row.loginRecordHandle = loginRecords_.OpenLoginRecordFile(name);
        row.name = std::move(name);
        rows_.push_back(std::move(row));
    }
    if (observer_) {
        observer_->RowsReloaded();
    }
}

int Catalogue::FindApplication(std::string_view name) const {
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        if (rows_[i].name == name) {
            return static_cast<int>(i + 1);
        }
    }
    return 0;
}

bool Catalogue::IsStorableName(std::string_view name) {
    if (!name.empty() && name.front() == '[') {
        return false;
    }
    for (std::size_t i = 0; i < name.size();) {
        std::size_t length = CharLengthAt(name, i);
        if (length == 1) {
            unsigned char c = static_cast<unsigned char>(name[i]);
            if (c < 32 || c == 127 || c == '=') {
                return false;
            }
        } else {
            std::string_view symbol = name.substr(i, 2);
            if (symbol == FieldSeparator() || symbol == LineBreakSubstitute()) {
                return false;
            }
        }
        i += length;
    }
    return true;
}

AppendRefusal Catalogue::CheckAppend(std::string_view name) const {
    if (!IsStorableName(name)) {
        return AppendRefusal::Unstorable;
    }
    if (Count() >= kMaxRows) {
        return AppendRefusal::Full;
    }
    // The stored list must come back whole at the next start: its reader returns at most
    // kProfileReadLimit bytes.
    std::size_t listSize = 2;  // room for the quotes a list that begins with a space gets
    for (const CatalogueRow& row : rows_) {
        listSize += row.name.size() + FieldSeparator().size();
    }
    if (listSize + name.size() + FieldSeparator().size() > kProfileReadLimit) {
        return AppendRefusal::Full;
    }
    return AppendRefusal::None;
}

int Catalogue::AppendApplication(std::string_view name) {
    if (CheckAppend(name) != AppendRefusal::None) {
        return 0;
    }
    CatalogueRow row;
    row.name.assign(name);
    row.loginRecordHandle = loginRecords_.OpenLoginRecordFile(name);
    rows_.push_back(std::move(row));
    const int number = Count();
    WriteStoredList(StoredListText());
    if (observer_) {
        observer_->RowAppended(number, rows_.back().name);
    }
    return number;
}

bool Catalogue::DeleteApplication(int row) {
    if (row < 1 || row > Count()) {
        return false;
    }
    const std::string name = NameAt(row);
    WriteConfigItem(name, "", configFile_);
    rows_.erase(rows_.begin() + (row - 1));
    WriteStoredList(StoredListText());
    if (observer_) {
        observer_->RowDeleted(row);
    }
    return true;
}

std::string Catalogue::StoredListText() const {
    std::string text;
    for (const CatalogueRow& row : rows_) {
        text += row.name;
        text += FieldSeparator();
    }
    return text;
}

void Catalogue::WriteStoredList(std::string_view listText) {
    // The reader drops the blanks before a value, so a first name that begins with a space
    // would lose it at the next start. It drops one pair of surrounding quotes as well, and the
    // list always ends with the separator, so quoting such a list is read back exactly, by this
    // program and by the system's profile functions alike.
    if (!listText.empty() && listText.front() == ' ') {
        WriteConfigItem(kSoftwareListKey, "\"" + std::string(listText) + "\"", configFile_);
        return;
    }
    WriteConfigItem(kSoftwareListKey, listText, configFile_);
}

}  // namespace pellmar

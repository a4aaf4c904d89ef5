#include "server/Catalogue.h"

#include "server/ServerConfig.h"
#include "shared/Files.h"
#include "shared/ProfileFile.h"
#include "shared/Text.h"

namespace pellmar {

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

std::optional<std::string> Catalogue::ReadStoredList() const {
    std::optional<std::string> content = ReadWholeFile(configFile_);
    if (!content) {
        return std::nullopt;
    }
    std::optional<std::string> list = FindProfileValue(*content, kConfigSection, kSoftwareListKey);
    if (!list) {
        return std::nullopt;
    }
    // As ReadConfigItem gives it to Load.
    return ReplaceText(*list, LineBreakSubstitute(), "\r\n");
}

bool Catalogue::Refresh() {
    std::optional<std::string> listText = ReadStoredList();
    if (!listText || *listText == StoredListText()) {
        return false;
    }
    std::vector<CatalogueRow> previous = std::move(rows_);
    std::vector<bool> reused(previous.size(), false);
    rows_.clear();
    for (std::string& name : SplitText(*listText, FieldSeparator())) {
        if (Count() >= kMaxRows) {
            break;
        }
        CatalogueRow row;
        for (std::size_t i = 0; i < previous.size(); ++i) {
            if (!reused[i] && previous[i].name == name) {
                reused[i] = true;
                row.loginRecordHandle = previous[i].loginRecordHandle;
                break;
            }
        }
        if (row.loginRecordHandle == 0) {
            row.loginRecordHandle = loginRecords_.OpenLoginRecordFile(name);
        }
        row.name = std::move(name);
        rows_.push_back(std::move(row));
    }
    if (observer_) {
        observer_->RowsReloaded();
    }
    return true;
}

int Catalogue::FindApplication(std::string_view name) const {
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        if (rows_[i].name == name) {
            return static_cast<int>(i + 1);
        }
    }
    return 0;
}

int Catalogue::FindRecordOwner(std::string_view name) const {
    if (int row = FindApplication(name); row != 0) {
        return row;
    }
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        if (SameProfileName(rows_[i].name, name)) {
            return static_cast<int>(i + 1);
        }
    }
    return 0;
}

bool Catalogue::HasOwnRecordKey(std::string_view name) {
    if (name.empty()) {
        return true;  // no key at all: nothing is ever stored for it
    }
    // The profile drops the blanks around a key (white space, and ^Z), so a name with blanks
    // around it would share the key of the name without them; a key that begins with "[" is
    // read as a section header.
    auto isBlank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r') || c == '\x1a'; };
    if (isBlank(name.front()) || isBlank(name.back()) || name.front() == '[') {
        return false;
    }
    return StoredConfigKey(name) == name && !NamesASetting(name);
}

bool Catalogue::NamesASetting(std::string_view name) {
    // Reading drops the bytes up to 32 before a key, then the profile trims and folds it.
    name = TrimLeadingWhere(name, [](char c) { return static_cast<unsigned char>(c) <= 32; });
    for (std::string_view settingsKey : kSettingsKeys) {
        if (SameProfileName(name, settingsKey)) {
            return true;
        }
    }
    return false;
}

bool Catalogue::IsAcceptableNewName(std::string_view name) {
    return name.size() <= kMaxNewNameBytes && IsStorableName(name) && HasOwnRecordKey(name);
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
    if (FindRecordOwner(name) != 0) {
        return AppendRefusal::kKeyTaken;
    }
    if (!IsAcceptableNewName(name)) {
        return AppendRefusal::kUnstorable;
    }
    if (Count() >= kMaxRows) {
        return AppendRefusal::kFull;
    }
    // The stored list must come back whole at the next start: its reader returns at most
    // kProfileReadLimit bytes.
    std::size_t listSize = 2;  // room for the quotes a list that begins with a space gets
    for (const CatalogueRow& row : rows_) {
        listSize += row.name.size() + FieldSeparator().size();
    }
    if (listSize + name.size() + FieldSeparator().size() > kProfileReadLimit) {
        return AppendRefusal::kFull;
    }
    return AppendRefusal::kNone;
}

int Catalogue::AppendApplication(std::string_view name, AppendRefusal* refusal) {
    ProfileLock lock(configFile_);
    Refresh();
    AppendRefusal reason = CheckAppend(name);
    if (refusal) {
        *refusal = reason;
    }
    if (reason != AppendRefusal::kNone) {
        return 0;
    }
    CatalogueRow row;
    row.name.assign(name);
    rows_.push_back(std::move(row));
    if (!WriteStoredList(StoredListText())) {
        // A row that is not stored would be answered now and lost at the next start.
        rows_.pop_back();
        if (refusal) {
            *refusal = AppendRefusal::kWriteFailed;
        }
        return 0;
    }
    // Opened only once the row is stored, so that a refused name leaves no file.
    rows_.back().loginRecordHandle = loginRecords_.OpenLoginRecordFile(name);
    const int number = Count();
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
    ProfileLock lock(configFile_);
    Refresh();
    row = FindApplication(name);
    if (row == 0) {
        return false;
    }
    CatalogueRow removed = std::move(rows_[static_cast<std::size_t>(row - 1)]);
    rows_.erase(rows_.begin() + (row - 1));
    if (!WriteStoredList(StoredListText())) {
        rows_.insert(rows_.begin() + (row - 1), std::move(removed));
        return false;
    }
    // The record is blanked only when it is this row's own: a key that is a setting, that the
    // writer would rewrite, or that another row shares (rows of an older file may) stays.
    if (IsStorableName(name) && HasOwnRecordKey(name) && FindRecordOwner(name) == 0) {
        WriteConfigItem(name, "", configFile_);
    }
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

bool Catalogue::WriteStoredList(std::string_view listText) {
    // The reader drops the blanks before a value, so a first name that begins with a space
    // would lose it at the next start. It drops one pair of surrounding quotes as well, and the
    // list always ends with the separator, so quoting such a list is read back exactly, by this
    // program and by the system's profile functions alike.
    if (!listText.empty() && listText.front() == ' ') {
        return WriteConfigItem(kSoftwareListKey, "\"" + std::string(listText) + "\"", configFile_);
    }
    return WriteConfigItem(kSoftwareListKey, listText, configFile_);
}

}  // namespace pellmar

#include "searchlist/listlocation.h"

#include <algorithm>

#include "ports/failure.h"
#include "ports/files.h"
#include "ports/places.h"
#include "ports/programpath.h"
#include "searchlist/listfile_internal.h"

namespace {

constexpr char16_t ListName[] = u"search.lst";
constexpr char16_t NoUserFolderMessage[] = u"ユーザーの設定フォルダーがわかりません";

// The first list of `sources` that reads, with its bytes.
std::optional<std::pair<std::u16string, std::string>> FirstReadable(
    const std::vector<std::u16string>& sources) {
    for (const std::u16string& source : sources) {
        try {
            return std::make_pair(source, Platform::ReadWholeFile(source));
        } catch (const Platform::FileError&) {
            // Not there, not a regular file, not readable: the next one.
        }
    }
    return std::nullopt;
}

// The user's folder, asked for once.
const std::u16string& UserFolderOf(ListLocation& location, const ListPlaces& places) {
    if (location.UserFolder.empty() && places.UserFolder) location.UserFolder = places.UserFolder();
    return location.UserFolder;
}

void MakeUserFolder(const ListLocation& location) {
    try {
        Platform::MakeFolders(location.UserFolder);
    } catch (const Platform::FileError& error) {
        throw Failure(ListFile::CreateMessage(location.UserPath(), error));
    }
}

// The new copy, unless one appeared meanwhile (a second window starting at the same moment).
void MakeCopy(const ListLocation& location, const std::string& bytes) {
    MakeUserFolder(location);
    std::optional<Platform::ListFileLock> lock;
    ListFile::LockList(lock, location.UserPath());
    if (Platform::ListFilePresent(location.UserPath())) return;
    ListFile::WriteListBytes(location.UserPath(), bytes);
}

void AddReason(std::u16string& reasons, const std::u16string& reason) {
    if (!reasons.empty()) reasons += u'\n';
    reasons += reason;
}

}  // namespace

ListPlaces SystemListPlaces() {
    return {Platform::ProgramDirectory(), Platform::UserListFolder, Platform::SharedListFiles};
}

ListLocation LocateSearchList(const ListPlaces& places) {
    ListLocation location;
    const std::u16string beside = places.ProgramFolder + ListName;
    location.Path = beside;
    const bool usersFolder = Platform::FolderHoldsUsersList(places.ProgramFolder, beside);
    if (usersFolder && Platform::ListFilePresent(beside)) return location;
    // A folder the user may write but that came without a list is theirs only where no list ships
    // elsewhere: root may write /usr/bin, and its close must not leave a list there that every new
    // user's copy would then start from.
    std::vector<std::u16string> shared;
    if (places.SharedLists) shared = places.SharedLists();
    if (usersFolder && std::none_of(shared.begin(), shared.end(), Platform::ListFilePresent))
        return location;

    const std::u16string& userFolder = UserFolderOf(location, places);
    if (!userFolder.empty() && Platform::ListFilePresent(location.UserPath())) {
        location.Home = ListHome::User;
        location.Path = location.UserPath();
        return location;
    }
    std::vector<std::u16string> sources{beside};
    for (std::u16string& list : shared) sources.push_back(std::move(list));
    const auto source = FirstReadable(sources);
    if (!userFolder.empty()) {
        try {
            // With no list anywhere there is nothing to copy: the window says so, and its close
            // makes the user's list, empty.
            if (source) MakeCopy(location, source->second);
            location.Home = ListHome::User;
            location.Path = location.UserPath();
            return location;
        } catch (const Failure&) {
        } catch (const Platform::FileError&) {
        }
    }
    location.Home = ListHome::Shipped;
    if (source) location.Path = source->first;
    return location;
}

std::optional<std::u16string> SaveSearchListAtClose(ListLocation& location,
                                                    const ListPlaces& places,
                                                    const SearchList& list,
                                                    ListFileRecord& record) {
    std::u16string reasons;
    if (location.Home == ListHome::Shipped) {
        if (!TickChangesSince(list, record)) return std::nullopt;
    } else {
        try {
            if (location.Home == ListHome::User) MakeUserFolder(location);
            SaveSearchList(location.Path, list, record);
            return std::nullopt;
        } catch (const Failure& failure) {
            if (!TickChangesSince(list, record)) return std::nullopt;  // nothing to lose
            if (location.Home == ListHome::User) return failure.Message;
            // While the program's folder is still the user's, the next start reads the list beside
            // the program again, and a copy written now would lie forgotten: the failure passes
            // (a full disk, a lock another program holds, a file that may not be replaced now) and
            // the user is told. Only a folder that is no longer theirs sends the next start to
            // the copy, and so may the changes go there.
            if (Platform::FolderHoldsUsersList(places.ProgramFolder, location.Path))
                return failure.Message;
            reasons = failure.Message;
        }
    }
    // The tick changes go into the user's copy, which from now on is the window's list.
    if (UserFolderOf(location, places).empty()) {
        AddReason(reasons, NoUserFolderMessage);
        return reasons;
    }
    try {
        MakeUserFolder(location);
        SaveSearchList(location.UserPath(), list, record);
    } catch (const Failure& failure) {
        AddReason(reasons, failure.Message);
        return reasons;
    }
    location.Home = ListHome::User;
    location.Path = location.UserPath();
    return std::nullopt;
}

// The names beside a file that its saves use, and who may have put a file
// there: what a save may use, and what it must leave to a person to remove.
#include <new>

#include "inifile/ini_file.h"

namespace quillet {

std::string temporaryNameOf(const std::string& target) {
    std::string temporary = target;
    if (temporary.empty()) {
        return temporary;
    }
    // A name that already ends in '$' would be its own temporary name.
    if (temporary.back() == '$') {
        temporary.push_back('$');
    } else {
        temporary.back() = '$';
    }
    return temporary;
}

bool namesDirectory(std::string_view fileName) noexcept {
    if (fileName.empty()) {
        return false;
    }
    if (fileName.back() == '/') {
        return true;
    }
    const std::size_t slash = fileName.rfind('/');
    const std::string_view last = fileName.substr(slash == std::string_view::npos ? 0 : slash + 1);
    return last == "." || last == "..";
}

Obstacle obstacleOf(FileServices& fs, const FileInfo& found, const std::string& target) {
    if (found.isSymlink) {
        return Obstacle::Link;
    }
    if (!found.isRegular) {
        return Obstacle::NotRegular;
    }
    // A user who may write the file could as well save it, and hold its
    // saves up that way: nothing is lost by waiting for that user. Anyone
    // else must not be able to make a save wait or fail by a file of theirs.
    FileInfo judged;
    if (!fs.queryLink(target, judged) || !judged.isRegular) {
        // No file yet: whoever may make files in its directory may make it.
        if (!fs.queryPath(directoryOf(target), judged)) {
            return Obstacle::None;
        }
    }
    return fs.userMayWrite(found.owner, judged) ? Obstacle::None : Obstacle::Foreign;
}

void fail(FileError* why, FileFailure failure, int error) noexcept {
    if (why != nullptr) {
        *why = FileError(failure, error);
    }
}

void failAbout(FileError* why, FileFailure failure, Obstacle obstacle, const std::string& path,
               int error) noexcept {
    if (why == nullptr) {
        return;
    }
    why->failure = failure;
    why->error = error;
    why->obstacle = obstacle;
    try {
        why->path = std::make_shared<const std::string>(path);
    } catch (const std::bad_alloc&) {
        why->path.reset();  // the reason stays, without the name
    }
}

}  // namespace quillet

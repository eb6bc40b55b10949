#include "engine/history/GioTrash.h"

#include <cerrno>
#include <gio/gio.h>
#include <memory>

namespace quavine {
namespace {

struct TUnref
{
    void operator()(gpointer object) const { g_object_unref(object); }
};

int ErrnoOf(const GError* error)
{
    if (error == nullptr || error->domain != G_IO_ERROR)
        return EIO;
    switch (error->code) {
    case G_IO_ERROR_NOT_SUPPORTED:
        return ENOTSUP;
    case G_IO_ERROR_NOT_FOUND:
        return ENOENT;
    case G_IO_ERROR_PERMISSION_DENIED:
        return EACCES;
    case G_IO_ERROR_NO_SPACE:
        return ENOSPC;
    default:
        return EIO;
    }
}

} // namespace

int TGioTrash::MoveToTrash(const std::string& folder, const std::string& name)
{
    // GIO takes paths as bytes on this platform, so a name that is not UTF-8 is found as it is.
    const std::string path = folder + "/" + name;
    const std::unique_ptr<GFile, TUnref> file(g_file_new_for_path(path.c_str()));
    GError* error = nullptr;
    if (g_file_trash(file.get(), nullptr, &error))
        return 0;
    const int result = ErrnoOf(error);
    g_clear_error(&error);
    return result;
}

} // namespace quavine

// The tag helper: reads the tags of the files whose descriptors the window sends it, confined so
// that a file crafted to break a reader costs no more than its own reading.
//
//   quavine-tag-reader --parent PID --memory BYTES --cpu SECONDS [--misbehave]
//
// Its socket is descriptor 3; it opens nothing.

#include "engine/tags/helper/Confine.h"
#include "engine/tags/helper/Serve.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <unistd.h>

namespace {

template <typename TNumber>
bool Number(const char* text, TNumber& value)
{
    const std::string_view view(text);
    const auto [end, error] = std::from_chars(view.data(), view.data() + view.size(), value);
    return error == std::errc() && end == view.data() + view.size();
}

} // namespace

int main(int argc, char** argv)
{
    quavine::TConfinement confinement;
    bool misbehave = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view option = argv[i];
        const bool valued = i + 1 < argc;
        bool ok = true;
        if (option == "--parent" && valued)
            ok = Number(argv[++i], confinement.Parent);
        else if (option == "--memory" && valued)
            ok = Number(argv[++i], confinement.MemoryBytes);
        else if (option == "--cpu" && valued)
            ok = Number(argv[++i], confinement.CpuSeconds);
        else if (option == "--misbehave")
            misbehave = true;
        else
            ok = false;
        if (!ok) {
            std::fprintf(stderr, "quavine-tag-reader: bad option %s\n", argv[i]);
            return 2;
        }
    }
    if (confinement.Parent <= 0 || confinement.MemoryBytes == 0 || confinement.CpuSeconds == 0) {
        std::fprintf(stderr, "quavine-tag-reader: is started by Quavine, not by hand\n");
        return 2;
    }
    const std::string failed = quavine::Confine(confinement);
    if (!failed.empty()) {
        std::fprintf(stderr, "quavine-tag-reader: %s\n", failed.c_str());
        return 3;
    }
    return quavine::Serve(confinement.Socket, misbehave);
}

#include "framework/gtk/releasing_stream.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

namespace meshlo::framework::gtk {

namespace {

struct ReleasingStream {
    GInputStream parent;
    std::string* text;
    std::size_t read;      // bytes handed out so far
    std::size_t released;  // bytes from the start whose pages went back
};

struct ReleasingStreamClass {
    GInputStreamClass parent_class;
};

GType releasing_stream_get_type();
G_DEFINE_TYPE(ReleasingStream, releasing_stream, G_TYPE_INPUT_STREAM)

// Gives back the whole pages of [released, read). Their bytes are never looked at again,
// and the pages stay mapped, so the string can still be freed as usual.
void release_read_pages(ReleasingStream& s) {
    static const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    auto base = reinterpret_cast<std::uintptr_t>(s.text->data());
    std::uintptr_t start = (base + s.released + page - 1) / page * page;
    std::uintptr_t end = (base + s.read) / page * page;
    if (end <= start) return;
    if (::madvise(reinterpret_cast<void*>(start), end - start, MADV_DONTNEED) == 0) s.released = end - base;
}

gssize releasing_stream_read(GInputStream* stream, void* buffer, gsize count, GCancellable*, GError**) {
    auto& s = *reinterpret_cast<ReleasingStream*>(stream);
    std::size_t n = std::min<std::size_t>(count, s.text->size() - s.read);
    std::memcpy(buffer, s.text->data() + s.read, n);
    s.read += n;
    release_read_pages(s);
    return static_cast<gssize>(n);
}

gboolean releasing_stream_close(GInputStream* stream, GCancellable*, GError**) {
    auto& s = *reinterpret_cast<ReleasingStream*>(stream);
    std::string().swap(*s.text);
    return TRUE;
}

void releasing_stream_finalize(GObject* object) {
    delete reinterpret_cast<ReleasingStream*>(object)->text;
    G_OBJECT_CLASS(releasing_stream_parent_class)->finalize(object);
}

void releasing_stream_class_init(ReleasingStreamClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = releasing_stream_finalize;
    G_INPUT_STREAM_CLASS(klass)->read_fn = releasing_stream_read;
    G_INPUT_STREAM_CLASS(klass)->close_fn = releasing_stream_close;
}

void releasing_stream_init(ReleasingStream* s) {
    s->text = nullptr;
    s->read = 0;
    s->released = 0;
}

}  // namespace

GInputStream* releasing_stream_new(std::string text) {
    auto* stream = static_cast<ReleasingStream*>(g_object_new(releasing_stream_get_type(), nullptr));
    stream->text = new std::string(std::move(text));
    return G_INPUT_STREAM(stream);
}

}  // namespace meshlo::framework::gtk

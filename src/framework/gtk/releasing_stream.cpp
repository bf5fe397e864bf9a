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
void releasing_stream_pollable_init(GPollableInputStreamInterface* iface);
G_DEFINE_TYPE_WITH_CODE(ReleasingStream, releasing_stream, G_TYPE_INPUT_STREAM,
                        G_IMPLEMENT_INTERFACE(G_TYPE_POLLABLE_INPUT_STREAM, releasing_stream_pollable_init))

// Gives back the whole pages of [released, read). Their bytes are never looked at again,
// and the pages stay mapped, so the string can still be freed as usual.
void release_read_pages(ReleasingStream& s) {
    static const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    char* base = s.text->data();
    // Offsets from `base` of the first and last whole pages read and not yet released.
    std::size_t before_page = reinterpret_cast<std::uintptr_t>(base) % page;
    if (before_page + s.read < page) return;  // no whole page read yet
    std::size_t start = (before_page + s.released + page - 1) / page * page - before_page;
    std::size_t end = (before_page + s.read) / page * page - before_page;
    if (end <= start) return;
    if (::madvise(base + start, end - start, MADV_DONTNEED) == 0) s.released = end;
}

gssize releasing_stream_read(GInputStream* stream, void* buffer, gsize count, GCancellable*, GError**) {
    auto& s = *reinterpret_cast<ReleasingStream*>(stream);
    std::size_t n = std::min<std::size_t>(count, s.text->size() - s.read);
    std::memcpy(buffer, s.text->data() + s.read, n);
    s.read += n;
    release_read_pages(s);
    return static_cast<gssize>(n);
}

// Always readable: GIO then serves an asynchronous read at once, on the caller's thread,
// instead of one blocking read per chunk on a worker thread and back.
gboolean releasing_stream_can_poll(GPollableInputStream*) { return TRUE; }
gboolean releasing_stream_is_readable(GPollableInputStream*) { return TRUE; }

GSource* releasing_stream_create_source(GPollableInputStream* stream, GCancellable* cancellable) {
    GSource* ready = g_timeout_source_new(0);
    GSource* source = g_pollable_source_new_full(stream, ready, cancellable);
    g_source_unref(ready);
    return source;
}

gssize releasing_stream_read_nonblocking(GPollableInputStream* stream, void* buffer, gsize count, GError** error) {
    return releasing_stream_read(G_INPUT_STREAM(stream), buffer, count, nullptr, error);
}

void releasing_stream_pollable_init(GPollableInputStreamInterface* iface) {
    iface->can_poll = releasing_stream_can_poll;
    iface->is_readable = releasing_stream_is_readable;
    iface->create_source = releasing_stream_create_source;
    iface->read_nonblocking = releasing_stream_read_nonblocking;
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

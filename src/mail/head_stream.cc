/*
 * Puts bytes in front of a GMime stream by way of a GObject subclass of GMimeStream. headStreamNew
 * fills an instance, headClassInit points the stream's virtual methods at the functions here, and
 * headRead serves the head first and the source after it. Writing, seeking and resetting are
 * refused, so the bytes pass once and in order.
 */
#include "mail/head_stream.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace dsig::mail {

namespace {

// GObject casts between this struct and its base, so parent must stay first. The instance owns
// head and one reference to source; given counts the head bytes handed out.
struct HeadStream {
  GMimeStream parent;
  GMimeStream* source;
  std::string* head;
  std::size_t given;
};

struct HeadStreamClass {
  GMimeStreamClass parent;
};

GType headStreamType();

HeadStream* self(GMimeStream* stream) { return reinterpret_cast<HeadStream*>(stream); }

// The head and what follows it in one read, so that a filter above gets
// whole pieces of the source.
ssize_t headRead(GMimeStream* stream, char* buffer, std::size_t length) {
  HeadStream* s = self(stream);
  std::size_t n = std::min(s->head->size() - s->given, length);
  std::memcpy(buffer, s->head->data() + s->given, n);
  s->given += n;
  // With 10 head bytes left and a length of 4096, the source is asked for the other 4086 in the
  // same call.
  ssize_t more = n < length ? g_mime_stream_read(s->source, buffer + n, length - n) : 0;
  // Once head bytes are copied they must be reported, since given has already passed them; an
  // error of the source is returned only when there are none.
  if (more < 0 && n == 0) return more;
  n += static_cast<std::size_t>(std::max<ssize_t>(more, 0));
  stream->position += static_cast<gint64>(n);
  return static_cast<ssize_t>(n);
}

ssize_t headWrite(GMimeStream*, const char*, std::size_t) { return -1; }
int headFlush(GMimeStream*) { return 0; }
int headClose(GMimeStream* stream) { return g_mime_stream_close(self(stream)->source); }
gboolean headEos(GMimeStream* stream) {
  HeadStream* s = self(stream);
  return s->given == s->head->size() && g_mime_stream_eos(s->source);
}
int headReset(GMimeStream*) { return -1; }
gint64 headSeek(GMimeStream*, gint64, GMimeSeekWhence) { return -1; }
gint64 headTell(GMimeStream* stream) { return stream->position; }
gint64 headLength(GMimeStream*) { return -1; }
GMimeStream* headSubstream(GMimeStream*, gint64, gint64) { return nullptr; }

void headFinalize(GObject* object) {
  HeadStream* s = reinterpret_cast<HeadStream*>(object);
  if (s->source != nullptr) g_object_unref(s->source);
  delete s->head;
  // This finds GMimeStream's class as long as no type derives from this one. The call up has to
  // come last, as it releases the rest of the instance.
  GObjectClass* parent = G_OBJECT_CLASS(g_type_class_peek_parent(G_OBJECT_GET_CLASS(object)));
  parent->finalize(object);
}

void headClassInit(gpointer klass, gpointer) {
  auto* streamClass = static_cast<GMimeStreamClass*>(klass);
  G_OBJECT_CLASS(klass)->finalize = headFinalize;
  streamClass->read = headRead;
  streamClass->write = headWrite;
  streamClass->flush = headFlush;
  streamClass->close = headClose;
  streamClass->eos = headEos;
  streamClass->reset = headReset;
  streamClass->seek = headSeek;
  streamClass->tell = headTell;
  streamClass->length = headLength;
  streamClass->substream = headSubstream;
}

GType headStreamType() {
  static gsize type = 0;
  // A type name can be registered only once per process: one thread does it while others wait
  // here, and a nonzero type marks it as done.
  if (g_once_init_enter(&type)) {
    GType registered = g_type_register_static_simple(GMIME_TYPE_STREAM, "DrimblesigMailHeadStream",
                                                     sizeof(HeadStreamClass), headClassInit,
                                                     sizeof(HeadStream), nullptr, GTypeFlags{});
    g_once_init_leave(&type, registered);
  }
  return static_cast<GType>(type);
}

}  // namespace

GMimeStream* headStreamNew(std::string_view head, GMimeStream* source) {
  auto* stream = static_cast<GMimeStream*>(g_object_new(headStreamType(), nullptr));
  HeadStream* s = self(stream);
  s->source = source;
  s->head = new std::string(head);
  s->given = 0;
  // The position starts at 0, and an end of -1 leaves the stream unbounded.
  g_mime_stream_construct(stream, 0, -1);
  return stream;
}

}  // namespace dsig::mail

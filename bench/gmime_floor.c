/* The floor for drimblesig-mail: GMime's own work on the same mail, and no
 * more. Parses every mail of a Maildir (its cur/ and new/) or of an mbox and
 * decodes every text part into a null stream.
 *   gmime_floor maildir DIR | gmime_floor mbox FILE
 * Prints the number of mails and of text parts. */
#include <dirent.h>
#include <fcntl.h>
#include <gmime/gmime.h>
#include <stdio.h>
#include <string.h>

/* Walks one mail store and tallies what it decodes. main makes a single null stream and hands it
   through read_maildir or read_mbox to decode_message, which runs decode_part on the MIME objects
   of each mail. Mail counts travel back as return values, while text parts are added to this
   global. GMime must be initialised before the readers run and shut down after the last unref. */
static long parts;

static void decode_part(GMimeObject *parent, GMimeObject *part, gpointer null_stream) {
  (void)parent;
  /* The walk also visits multipart containers, which hold no content of their own. */
  if (!GMIME_IS_PART(part)) return;
  GMimeContentType *type = g_mime_object_get_content_type(part);
  if (!g_mime_content_type_is_type(type, "text", "*")) return;
  GMimeDataWrapper *content = g_mime_part_get_content(GMIME_PART(part));
  /* Writing through the wrapper undoes the transfer encoding, such as base64, so the decoding is
     done although the bytes are dropped. */
  if (content != NULL) g_mime_data_wrapper_write_to_stream(content, null_stream);
  parts++;
}

/* Takes over the caller's reference to the message and releases it. */
static void decode_message(GMimeMessage *message, GMimeStream *null_stream) {
  g_mime_message_foreach(message, decode_part, null_stream);
  g_object_unref(message);
}

static long read_file(const char *path, GMimeStream *null_stream) {
  int fd = open(path, O_RDONLY);
  if (fd < 0) return 0;
  /* The stream owns fd from here and closes it when finalised, hence no close(). */
  GMimeStream *stream = g_mime_stream_fs_new(fd);
  GMimeParser *parser = g_mime_parser_new_with_stream(stream);
  GMimeMessage *message = g_mime_parser_construct_message(parser, NULL);
  long mails = 0;
  if (message != NULL) {
    decode_message(message, null_stream);
    mails = 1;
  }
  g_object_unref(parser);
  g_object_unref(stream);
  return mails;
}

static long read_maildir(const char *dir, GMimeStream *null_stream) {
  const char *subs[] = {"cur", "new"};
  long mails = 0;
  for (int i = 0; i < 2; i++) {
    char path[4096];
    snprintf(path, sizeof path, "%s/%s", dir, subs[i]);
    DIR *d = opendir(path);
    if (d == NULL) continue;
    struct dirent *entry;
    while ((entry = readdir(d)) != NULL) {
      /* Skips "." and ".." along with other dot files. */
      if (entry->d_name[0] == '.') continue;
      char file[8192];
      snprintf(file, sizeof file, "%s/%s", path, entry->d_name);
      mails += read_file(file, null_stream);
    }
    closedir(d);
  }
  return mails;
}

static long read_mbox(const char *path, GMimeStream *null_stream) {
  int fd = open(path, O_RDONLY);
  if (fd < 0) return 0;
  GMimeStream *stream = g_mime_stream_fs_new(fd);
  GMimeParser *parser = g_mime_parser_new_with_stream(stream);
  /* In this format each construct call ends at the next "From " line, giving one mail per pass. */
  g_mime_parser_set_format(parser, GMIME_FORMAT_MBOX);
  long mails = 0;
  while (!g_mime_parser_eos(parser)) {
    GMimeMessage *message = g_mime_parser_construct_message(parser, NULL);
    if (message == NULL) break;
    decode_message(message, null_stream);
    mails++;
  }
  g_object_unref(parser);
  g_object_unref(stream);
  return mails;
}

int main(int argc, char **argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: gmime_floor maildir DIR | gmime_floor mbox FILE\n");
    return 2;
  }
  g_mime_init();
  GMimeStream *null_stream = g_mime_stream_null_new();
  long mails = strcmp(argv[1], "mbox") == 0 ? read_mbox(argv[2], null_stream)
                                            : read_maildir(argv[2], null_stream);
  printf("%ld mails, %ld text parts\n", mails, parts);
  g_object_unref(null_stream);
  g_mime_shutdown();
  return 0;
}

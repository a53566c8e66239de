/*
 * Packs a list of files into one ZIP archive through libzip and turns failures into TReleaseError.
 * The loop only registers sources; libzip reads and compresses their contents in zip_close, so a
 * read error may surface there.
 */
#include "tools/release/PackageWriting.h"

#include <zip.h>

#include <string>

#include "platform/PathText.h"
#include "tools/release/ReleaseLayout.h"

namespace {

[[noreturn]] void Fail(const std::string& what, zip_error_t* error) {
  throw TReleaseError(what + ": " + zip_error_strerror(error));
}

}  // namespace

void WritePackage(const std::filesystem::path& package, const std::vector<std::filesystem::path>& files) {
  const std::string name = Utf8Path(package);
  int code = 0;
  // libzip writes a temporary beside the archive and renames it over the
  // target when it closes, so a half-written package is never seen.
  zip_t* archive = zip_open(name.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (!archive) {
    zip_error_t error;
    // There is no archive yet to hold the error, so the bare code is wrapped to get its text.
    zip_error_init_with_code(&error, code);
    Fail("cannot create " + name, &error);
  }
  for (const std::filesystem::path& file : files) {
    // Two files with the same last path part clash: without ZIP_FL_OVERWRITE the second
    // zip_file_add fails.
    const std::string path = Utf8Path(file), entry = Utf8Path(file.filename());
    zip_source_t* source = zip_source_file(archive, path.c_str(), 0, -1);
    if (!source) {
      zip_discard(archive);
      throw TReleaseError("cannot read " + path);
    }
    const zip_int64_t index = zip_file_add(archive, entry.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      // The archive owns the source only after a successful add.
      zip_source_free(source);
      const std::string what = "cannot add " + path + " to " + name;
      zip_error_t* error = zip_get_error(archive);
      // Copied first, because zip_discard frees the error's text.
      const std::string reason = zip_error_strerror(error);
      zip_discard(archive);
      throw TReleaseError(what + ": " + reason);
    }
    zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_DEFLATE, 9);
  }
  if (zip_close(archive) != 0) {
    const std::string reason = zip_error_strerror(zip_get_error(archive));
    zip_discard(archive);
    throw TReleaseError("cannot write " + name + ": " + reason);
  }
}

// Publishes releases: packs a folder of files into packages and their control
// file, checks a release as a client reads it, makes the key pair, writes the
// files' sha256 keys and signs. Run without arguments for the usage.
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include <cxxopts.hpp>
#include <filesystem>
#include <optional>
#include <utility>

#include "platform/PathText.h"
#include "platform/ProgramArguments.h"
#include "tools/release/KeysCommands.h"
#include "tools/release/PublishingCommands.h"
#include "tools/release/ReleaseCheck.h"
#include "tools/release/ReleaseMaking.h"
#include "tools/release/SigningCommands.h"
#include "tools/signing/ReleaseSigning.h"

namespace fs = std::filesystem;

namespace {

// Usage writes this text with fputs, so it is shown exactly as laid out here and a percent sign
// would need no doubling. Quotes may stand in it, but a closing parenthesis directly followed by a
// quote would end the raw string. Defaults told here are plain words that nothing ties to the
// code: the 365 days of keys make, for instance, are kDefaultKeysExpiryDays in KeysCommands.cpp,
// and a change there must be repeated here.
constexpr const char* kUsage =
    R"(usage: kvrelease make RELEASE_FOLDER --base-url URL [--descr TEXT] [--previous OLD_RELEASE_FOLDER]
                      [--delta-from EARLIER]...
       kvrelease check RELEASE_FOLDER [--base-url URL]
       kvrelease publish RELEASE_FOLDER WEB_FOLDER [--keep DAYS]
       kvrelease publish RELEASE_FOLDER --steps [--keep DAYS]
       kvrelease verify URL [--account USER] [--ca-bundle FILE] [--key PUBLIC_KEY]
       kvrelease keygen PRIVATE_KEY
       kvrelease hash CONTROL_FILE RELEASE_FOLDER
       kvrelease sign PRIVATE_KEY CONTROL_FILE|RELEASE_FOLDER [--expires-in DAYS]
                      [--product NAME] [--channel NAME]
       kvrelease resign PRIVATE_KEY CONTROL_FILE|RELEASE_FOLDER [--expires-in DAYS]
       kvrelease keys make FOLDER --version N --release PUBLIC_KEY... --root PUBLIC_KEY...
                      --threshold T [--expires-in DAYS]
       kvrelease keys sign ROOT_PRIVATE_KEY FOLDER

  make    Packs the files of RELEASE_FOLDER/files (as they are installed)
          into one package per kind: korvel7-program-<digest>.zip for program
          files (.exe .dll .bpl), korvel7-data-<digest>.zip for data files
          (.dat .hlp .cnt .pdf .txt .stp .xml .tag .rtf .chm .els), each named
          by the start of its sha256 so that no release replaces a file that
          an older control file names; a file that no client installs refuses
          the release, with the reason. Then writes
          RELEASE_FOLDER/KVUpdate7.inf: dated now in UTC (timezone=UTC), each
          package at URL (the folder's address as clients see it) with its
          size and sha256, and RELEASE_FOLDER's whatsnew.txt|.rtf and
          eula.txt|.rtf with theirs (copied to names of their digest too).
          The sections of an earlier control file there that make does not
          write ([action], [application], ...) stay; the packages and texts
          it named and the new one does not are removed.
          With --previous, the release made before in OLD_RELEASE_FOLDER:
          the files with the same bytes as there go into packages of their
          own (-unchanged) that only installations older than that release
          fetch, judged by the time of the file [update] localversion names,
          which is a program file of the release and always fetched; make
          prints which files every installation fetches.
          With --delta-from (an earlier release's folder, as make left it;
          once per earlier release), each package also gets a delta beside
          it, <package>.from-<id>.kvdelta: each file unchanged, patched
          against the earlier release's file or whole, whichever is smallest.
          Its keys (delta1url, ...) stand in the package's section, with the
          sha256 of every earlier file it needs; an updater whose installed
          files match fetches it in place of the package, and the package
          whole on any doubt. Clients without deltas ignore those keys.
  check   Reads RELEASE_FOLDER/KVUpdate7.inf as a client reads it and names
          every problem a client would meet: keys no client reads, files
          named but missing, sizes and digests that do not match, addresses
          outside URL (without it, the folder of the first file's address), a
          release time still to come, packages that install nothing, texts
          beyond 16 MiB. Exit code 1 when it finds one.
  publish Copies a checked release into WEB_FOLDER, the folder the update
          server serves (on a mounted file system): first the packages and
          texts that are not there yet, then KVUpdate7.inf.sig, then
          KVUpdate7.inf, each flushed to disk and then renamed into place, so
          that a client sees the release before or this one, never a mix. A
          file of the same name with other bytes refuses the release, as does
          any problem check names. The packages and texts that no control file
          there names any more are removed once they have been out of use for
          DAYS days (7 unless given; WEB_FOLDER/.kvrelease-retired keeps since
          when). With --steps it prints the order for a store it cannot write.
  verify  Fetches the release published at URL (its KVUpdate7.inf, or the
          folder that holds it) as a client does: with the account USER
          (its password from KVRELEASE_PASSWORD, else asked for on the
          terminal), trusting the issuers in FILE, and checking the signature
          against PUBLIC_KEY (the release_key= value or its .pub file). Then
          fetches every file the control file names and prints a table of
          their sizes and whether size and sha256 match. Exit code 1 when
          anything does not.

An updater with a release key takes a release only when its control file
carries a valid Ed25519 signature and each of its files and texts the sha256
it was published with; everything else is refused before it is placed or shown.

  keygen  Makes a key pair: PRIVATE_KEY (PEM, mode 0600, never replaced) and
          PRIVATE_KEY.pub (the public key, one line of Base64), and prints the
          setting for the updater's KVUpdate.ini:
            [Update]
            release_key=<the public key>
          Keep the private key off the update server.
  hash    Writes sha256=<digest> into each file section ([file1] to the count
          of [files]) of CONTROL_FILE and into each what's-new and licence
          section ([whatsnew], [eula], also with a language suffix) that names
          a text, and htmldlgsha256=<digest> into [action] when its htmldlg
          names a page: the digest of the file the address serves, found by that
          name (the last part of the address's path) in RELEASE_FOLDER, which
          must hold the files exactly as they will be served. Any older sha256
          key of those sections goes; nothing is written when a file is missing.
  sign    Writes into CONTROL_FILE's [update] when the release stops being
          current, expires=<UTC time> DAYS after now (14 unless given), and
          the product and channel it is for (product=KorvelTools7 and
          channel=stable unless given or already there), then writes
          CONTROL_FILE.sig: the signature of CONTROL_FILE's exact bytes,
          which the updater fetches from the control file's address with
          ".sig" appended (of RELEASE_FOLDER/KVUpdate7.inf when a folder is
          given). Sign last: any later change needs a new signature.
          An updater with a release key refuses a release that has expired
          (beyond its clock_skew), is older than the newest release it
          installed (unless [update] says downgrade=1), is dated ahead of its
          clock, or names another product or channel than its KVUpdate.ini.
  resign  Renews the expiry of a signed release, nothing else: refused
          unless CONTROL_FILE.sig still holds for CONTROL_FILE and this key.
          Sign the release anew this way before it expires, also when
          nothing else changed, and publish both files again.
  keys    For installations that hold root keys (root_keys= and
          root_threshold= in KVUpdate.ini) instead of one release_key: make
          writes FOLDER/KVUpdate7.keys, naming the release keys that sign
          releases now (a PUBLIC_KEY is its Base64 text or its .pub file),
          the root keys and how many of them must sign it, valid for DAYS
          (365 unless given); its version must be above the one before.
          sign adds one root key's signature to KVUpdate7.keys.sig and
          writes this version's copies (KVUpdate7.keys.N and .N.sig); sign
          with as many root keys as the threshold, and when the root keys
          change, with as many of the roots before too. Publish all of them
          beside the control file, then releases signed by a listed key.

A release, step by step:
  kvrelease keygen ~/keys/kvupdate.key        (once; put the printed line in KVUpdate.ini)
  kvrelease make release/ --base-url https://updates.example.com/downloads/version7/
  kvrelease check release/
  kvrelease sign ~/keys/kvupdate.key release/
  kvrelease publish release/ /srv/www/downloads/version7/
  kvrelease verify https://updates.example.com/downloads/version7/ --key ~/keys/kvupdate.key.pub
(make writes the sha256 keys itself; hash is for a control file written by hand.)

Exit codes: 0 done, 1 refused (the reason on standard error) or, for check,
a problem found, 2 wrong usage.
)";

// Takes and returns UTF-8 text, going through fs::path so that the platform's own separators
// count. A path that ends in a separator has no last part and gives an empty string.
std::string FileName(const std::string& path) { return Utf8Path(PathFromUtf8(path).filename()); }

// Hands `code` straight back so that a caller can print the text and end in one return statement:
// stderr with 2 for a wrong call, stdout with 0 when help was asked for.
int Usage(FILE* to, int code) {
  std::fputs(kUsage, to);
  return code;
}

// A subcommand's one folder and its options; nullopt (with the reason on
// standard error) when they are wrong. `--base-url` is there for both.
struct TFolderArguments {
  fs::path folder;
  // Both stay empty when the option was not given. Only Make insists on a base URL; Check passes
  // the empty text on to CheckRelease.
  std::string base_url, descr;
  // An empty path means that no release before was named, which is what Make tests before it calls
  // PrintChanges.
  fs::path previous = {};
  // In the order of the command line, one entry for each earlier release to make deltas against.
  std::vector<fs::path> delta_from = {};
};

// Parses for Make and Check, with args[0] being the subcommand's name, so `args` must not be
// empty. Both callers answer nullopt with the usage text and exit code 2. For example {"make",
// "release/", "--base-url", "U"} gives folder "release/" and base_url "U", while the same call
// without the last two entries gives nullopt, because make sets needs_base.
std::optional<TFolderArguments> FolderArguments(const std::vector<std::string>& args, bool needs_base,
                                                bool takes_descr) {
  cxxopts::Options table("kvrelease " + args[0]);
  table.add_options()("base-url", "", cxxopts::value<std::string>())(
      "folder", "", cxxopts::value<std::vector<std::string>>());
  // Declared for make only. An option that is not in the table makes the parser throw, so `check
  // --descr x` ends as wrong usage instead of being silently ignored.
  if (takes_descr)
    table.add_options()("descr", "", cxxopts::value<std::string>())(
        "previous", "", cxxopts::value<std::string>())("delta-from", "",
                                                       cxxopts::value<std::vector<std::string>>());
  // The folder has no switch in the usage; arguments that belong to no option land in this list.
  // It is a list so that a second folder can be noticed below rather than lost.
  table.parse_positional({"folder"});
  std::vector<char*> argv;
  // These pointers borrow the buffers of the strings in `args`, which must therefore stay
  // unchanged until the parse is over. The subcommand's name comes first and takes the place of
  // the program name, which the parser skips, so it is not mistaken for the folder.
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  try {
    const cxxopts::ParseResult parsed = table.parse(int(argv.size()), argv.data());
    // Exactly one folder is accepted: `check a b` collects two and is refused, as is a call with
    // none. Nothing specific is printed here; the usage text that the callers print is the answer.
    // The count is tested before the value is read, since reading an option that was not given
    // would throw.
    if ((needs_base && !parsed.count("base-url")) || !parsed.count("folder") ||
        parsed["folder"].as<std::vector<std::string>>().size() != 1)
      return std::nullopt;
    TFolderArguments result{PathFromUtf8(parsed["folder"].as<std::vector<std::string>>()[0]), {}, {}, {}};
    // From here on count() is 0 both for an option left out and for one that was not declared, so
    // the same lines serve check, whose descr, previous and delta_from keep their empty defaults.
    if (parsed.count("base-url")) result.base_url = parsed["base-url"].as<std::string>();
    if (parsed.count("descr")) result.descr = parsed["descr"].as<std::string>();
    if (parsed.count("previous")) result.previous = PathFromUtf8(parsed["previous"].as<std::string>());
    if (parsed.count("delta-from"))
      for (const std::string& from : parsed["delta-from"].as<std::vector<std::string>>())
        result.delta_from.push_back(PathFromUtf8(from));
    return result;
  } catch (const cxxopts::exceptions::exception& e) {
    // Reached for what the parser itself refuses, such as an unknown option or one without its
    // value. It is handled here, since main does not catch the parser's exceptions.
    std::fprintf(stderr, "kvrelease %s: %s\n", args[0].c_str(), e.what());
    return std::nullopt;
  }
}

// What an installation of the release before fetches, and what it does not.
void PrintChanges(const TMadeRelease& made) {
  // Two comma-separated lists, each filled in the order of made.files.
  std::string changed, unchanged;
  for (const TMadeFile& f : made.files) {
    // The dating file counts as changed even when its bytes are the same, because its package is
    // fetched by every installation. With a.exe (dating, unchanged), b.dll (unchanged) and c.dll
    // (any other state), `changed` becomes "a.exe, c.dll" and `unchanged` becomes "b.dll". The
    // reference picks the list once, so the separator below looks at the same list that the name
    // is added to.
    std::string& list = f.change == "unchanged" && f.name != made.dating_file ? unchanged : changed;
    list += (list.empty() ? "" : ", ") + f.name;
  }
  std::printf("fetched by every installation: %s (%s dates an installation, so it is always written anew)\n",
              changed.c_str(), made.dating_file.c_str());
  // Left out when nothing is unchanged, as the line would end in an empty list.
  if (!unchanged.empty())
    std::printf("fetched only by installations older than the release of %s: %s\n",
                made.previous_date.c_str(), unchanged.c_str());
  // Only reported: dropping a file from a release does not delete it where it is already
  // installed.
  for (const std::string& name : made.removed)
    std::printf("no longer in the release, left where installations have it: %s\n", name.c_str());
}

// All the writing is done inside MakeRelease; what follows only reports its result. A refusal
// arrives as an exception and goes past this method to main, so none of the lines below is printed
// for a release that was refused.
int Make(const std::vector<std::string>& args) {
  const std::optional<TFolderArguments> parsed = FolderArguments(args, true, true);
  if (!parsed) return Usage(stderr, 2);
  // The braces fill the options by position, base URL, description, then previous folder, so a
  // field added or moved in that type changes what these values mean.
  const TMadeRelease made =
      MakeRelease(parsed->folder, {parsed->base_url, parsed->descr, parsed->previous}, parsed->delta_from);
  // One line for each file, led by the package that holds it. The optional parts bring their own
  // comma, so a file with neither version nor change prints just its size. The joined strings are
  // temporaries whose c_str() stays valid until the printf statement ends; keeping such a pointer
  // for a later statement would leave it dangling.
  for (const TMadeFile& f : made.files)
    std::printf("%s: %s (%ju bytes%s%s)\n", FileName(f.package).c_str(), f.name.c_str(), f.size,
                f.version.empty() ? "" : (", version " + f.version).c_str(),
                f.change.empty() ? "" : (", " + f.change).c_str());
  // Without --previous there is no release to compare with, so the lists of changed and unchanged
  // files would say nothing.
  if (!parsed->previous.empty()) PrintChanges(made);
  for (const TMadeText& t : made.texts) std::printf("text: %s as %s\n", t.source.c_str(), t.served.c_str());
  // Has a line for each pair of package and earlier release; with no --delta-from the loop prints
  // nothing.
  for (const TMadeDelta& d : made.deltas)
    std::printf("delta: %s (%ju bytes, of %s from %s)\n", d.file.c_str(), d.size, d.package.c_str(),
                Utf8Path(d.from).c_str());
  std::printf("wrote %s, dated %s %s UTC\n", Utf8Path(parsed->folder / ControlFileName()).c_str(),
              made.date.c_str(), made.time.c_str());
  std::printf("now check, sign and publish it\n");
  return 0;
}

// Needs no base URL and takes none of make's extra options. Problems go to standard output, being
// the result that was asked for, while wrong usage goes to standard error; exit code 1 lets a
// script stop before signing.
int Check(const std::vector<std::string>& args) {
  const std::optional<TFolderArguments> parsed = FolderArguments(args, false, false);
  if (!parsed) return Usage(stderr, 2);
  const std::vector<std::string> problems = CheckRelease(parsed->folder, parsed->base_url);
  for (const std::string& p : problems) std::printf("%s\n", p.c_str());
  if (problems.empty()) {
    std::printf("%s: no problem found\n", Utf8Path(parsed->folder / ControlFileName()).c_str());
    return 0;
  }
  // Printed after the list so that the count is the last thing seen; the plural ending is dropped
  // for exactly one.
  std::printf("%zu problem%s found\n", problems.size(), problems.size() == 1 ? "" : "s");
  return 1;
}

// Chooses the command by args[0], which main guarantees to exist. A command that matches by name
// but not by its number of arguments falls through the remaining tests to the usage at the end,
// for example `keygen` without a path. Failures while a command works are thrown and turned into
// exit code 1 by main.
int Run(const std::vector<std::string>& args) {
  const std::string& command = args[0];
  if (command == "make") return Make(args);
  if (command == "check") return Check(args);
  // The command methods in other files cannot reach the usage text, so they return 2 to ask for
  // it; any other code is passed on unchanged. The same agreement holds for keys, sign and resign
  // below, and a command that returned 2 for another reason would print the usage as well.
  if (command == "publish" || command == "verify") {
    const int code = command == "publish" ? PublishCommand(args) : VerifyCommand(args);
    return code == 2 ? Usage(stderr, 2) : code;
  }
  // Exactly one argument, the private key's path. The returned text is the public key, ready to
  // paste into the updater's settings; of the private key only the path is printed.
  if (command == "keygen" && args.size() == 2) {
    const std::string key = MakeReleaseKeyPair(PathFromUtf8(args[1]));
    std::printf("wrote %s (private, keep it secret) and %s.pub\n", args[1].c_str(), args[1].c_str());
    std::printf("for KVUpdate.ini:\n[Update]\nrelease_key=%s\n", key.c_str());
    return 0;
  }
  // Two paths in a fixed order, first the control file, then the folder with the files to digest.
  // Each digest is printed with the section and key it belongs to, so the output can be compared
  // with the control file.
  if (command == "hash" && args.size() == 3) {
    const std::vector<TFileDigest> digests = WriteFileDigests(PathFromUtf8(args[1]), PathFromUtf8(args[2]));
    for (const TFileDigest& d : digests)
      std::printf("[%s] %s %s=%s\n", d.section.c_str(), d.name.c_str(), d.key.c_str(), d.sha256.c_str());
    // Not an error: a control file that names nothing still ends with code 0. The reminder to sign
    // follows in either case, since a signature covers the file's exact bytes and an earlier one
    // no longer holds once keys were written.
    if (digests.empty()) std::printf("%s names no file\n", args[1].c_str());
    std::printf("now sign %s\n", args[1].c_str());
    return 0;
  }
  if (command == "keys") {
    const int code = KeysCommand(args);
    return code == 2 ? Usage(stderr, 2) : code;
  }
  if (command == "sign" || command == "resign") {
    const int code = command == "sign" ? SignCommand(args) : ResignCommand(args);
    return code == 2 ? Usage(stderr, 2) : code;
  }
  // Catches unknown commands as well as keygen and hash with the wrong number of arguments.
  return Usage(stderr, 2);
}

}  // namespace

// Settles the calls that need no command first, then runs the command and turns the exceptions
// caught here into a single line on standard error and exit code 1. Codes 0, 1 and 2 from Run are
// passed through as they are.
int main(int argc, char** argv) {
  std::vector<std::string> args = ProgramArguments(argc, argv);
  // Drops the program's own name so that args[0] is the subcommand, which Run and the parsers
  // below it rely on. Erasing from an empty list would be undefined, hence the test.
  if (!args.empty()) args.erase(args.begin());
  // Must come before args[0] is read in the next line.
  if (args.empty()) return Usage(stderr, 2);
  if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") return Usage(stdout, 0);
  try {
    return Run(args);
  } catch (const TSigningError& e) {
    std::fprintf(stderr, "kvrelease: %s\n", e.what());
  } catch (const TReleaseError& e) {
    std::fprintf(stderr, "kvrelease: %s\n", e.what());
  } catch (const std::system_error& e) {
    // Covers failed file operations too, since std::filesystem's own error type derives from
    // system_error.
    std::fprintf(stderr, "kvrelease: %s\n", e.what());
  }
  return 1;
}

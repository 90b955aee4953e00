// sfxbuild: turns the stub and a ZIP archive (or a folder, zipped here) into
// a finished self-extractor. See kUsage for the options. main parses and
// checks the options, reads the input in, and hands each kind of output to
// the one function that builds it (output/); it lays out nothing itself.
//
// Any failure leaves no output file: the result is written under a temporary
// name and renamed only when complete. Every refusal of the options or the
// input comes before anything is written.
#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>

#include "image/sfx_config.h"
#include "tools/sfxbuild/common/build_error.h"
#include "tools/sfxbuild/common/code_page.h"
#include "tools/sfxbuild/common/file_io.h"
#include "tools/sfxbuild/image/embedded_stub.h"
#include "tools/sfxbuild/image/image_seal.h"
#include "tools/sfxbuild/image/installer_settings.h"
#include "tools/sfxbuild/image/language_block.h"
#include "tools/sfxbuild/image/pe_image.h"
#include "tools/sfxbuild/image/signature_room.h"
#include "tools/sfxbuild/image/stub_resources.h"
#include "tools/sfxbuild/input/entry_check.h"
#include "tools/sfxbuild/input/folder_zipper.h"
#include "tools/sfxbuild/input/method_converter.h"
#include "tools/sfxbuild/input/name_check.h"
#include "tools/sfxbuild/input/own_output.h"
#include "tools/sfxbuild/input/recompressor.h"
#include "tools/sfxbuild/input/zip_reader.h"
#include "tools/sfxbuild/output/disk_set.h"
#include "tools/sfxbuild/output/finished_image.h"
#include "tools/sfxbuild/output/one_file.h"
#include "tools/sfxbuild/output/options.h"
#include "tools/sfxbuild/output/signing.h"
#include "tools/sfxbuild/output/volumes_beside.h"

namespace {

// Volumes when the payload outgrows one program file: every file stays below
// 2 GiB, which suits the program file's limit, FAT32 and tools that count
// file positions in signed 32 bits.
const uint32_t kAutoVolumeSize = 2047u << 20;

// The @CODES@ placeholder near the end of the translations section is replaced by main with the
// built-in language codes before the text is printed. Every other line is printed as written, so
// the limits it states (260, 513, 64, 511, 1256 characters) must be kept in step by hand with
// kFolderLimit, kMessageLimit, kCaptionLimit, kInfoLimit and the checks done elsewhere.
const char kUsage[] =
    "usage: sfxbuild -o OUT.exe [options] INPUT\n"
    "       sfxbuild --seal-after-signing FILE\n"
    "\n"
    "Makes a Palvix self-extractor from INPUT, which is a ZIP archive (made by\n"
    "any tool) or a folder (zipped here, with its sub-folders, leaving out\n"
    "what this build writes into it).\n"
    "\n"
    "options:\n"
    "  -o, --output OUT.exe\n"
    "                     the self-extractor to write\n"
    "  --stub STUB.exe    the stub to use instead of the one built into sfxbuild\n"
    "  --icon FILE.ico    the icon Explorer shows for the finished file\n"
    "  --version-info NAME=TEXT  a string of the file's version information\n"
    "                     (FileDescription, ProductName, CompanyName, FileVersion,\n"
    "                     LegalCopyright, ProductVersion); repeat for more\n"
    "  --folder TEXT      default Unzip-to folder (at most 260 characters)\n"
    "  --message TEXT     start-up message shown before the dialog (at most 513)\n"
    "  --ask              the start-up message asks Yes/No; No ends the program\n"
    "  --ask-okcancel     the start-up message asks OK/Cancel\n"
    "  --caption TEXT     caption of the message boxes and the dialog (at most 64)\n"
    "  --title-caption    the dialog's title is the caption\n"
    "  --info TEXT        text shown by the -info command line option (at most 511)\n"
    "  --auto             unattended: unzip at once and close afterwards\n"
    "  --overwrite        \"Overwrite files without prompting\" starts ticked\n"
    "  --password         ask for the password before the first unzip; the\n"
    "                     default when the archive holds encrypted entries\n"
    "  --no-password-prompt\n"
    "                     do not ask before the first unzip, even for encrypted\n"
    "                     entries: an unzip then stops at the first one with\n"
    "                     \"No password specified\" (the question comes only in\n"
    "                     an Unzip after a run whose last entry was encrypted)\n"
    "  --crc MODE         image check: full, headers (default; leaves out the\n"
    "                     executable's headers) or none; with the built-in stub\n"
    "                     every mode survives a code signature\n"
    "  --no-end-check     do not check the end record at start-up\n"
    "  --store            folder input: store files without compression\n"
    "  --level N          folder input, converted entries: Deflate level 0-12\n"
    "                     (default 12, the strongest; 0 stores)\n"
    "  --recompress       ZIP input: compress each entry again at --level and keep\n"
    "                     the result where it is smaller (not for encrypted entries)\n"
    "  --names-codepage N ZIP input: the names not marked UTF-8 were written in code\n"
    "                     page N (437 US, 850 Western Europe, 866 Russian, 932\n"
    "                     Japanese ...): each one beyond ASCII is stored as UTF-8\n"
    "                     and marked so, and lands the same on every system\n"
    "  --threads N        compress on N threads (default: all cores); the output\n"
    "                     is the same for any N\n"
    "  -q, --quiet        no progress line (it is shown only on a terminal anyway)\n"
    "  --span SIZE        write a spanned set of disks of at most SIZE bytes each\n"
    "                     (k = KiB, m = MiB; 1420k suits a 1.44 MB floppy); see below\n"
    "  --volume-exe       with --span: the volume files are NAME.EXE (default NAME.ZIP)\n"
    "  --volumes SIZE     write NAME.exe and volume files beside it, each at most\n"
    "                     SIZE bytes (k, m, g; below 4g, which FAT32 holds): see below\n"
    "  --version          show the versions of sfxbuild and of its stub\n"
    "  -h, --help         show this text\n"
    "\n"
    "Installer mode (needs a stub of 1.2 or later):\n"
    "  --run \"PROGRAM [ARGUMENTS]\"\n"
    "                     after a successful unzip, start PROGRAM, a file of the\n"
    "                     archive (.exe, .com, .msi, .bat or .cmd; in double quotes\n"
    "                     when its name holds spaces), from the unzip folder, and\n"
    "                     end with its exit code; switches after -- on the finished\n"
    "                     file's command line are passed on behind ARGUMENTS\n"
    "  --temp             with --run: unzip into a new folder under TEMP without\n"
    "                     asking, and delete it when the program has ended\n"
    "  --no-wait          with --run, not --temp: start the program and end at once\n"
    "  --admin            the finished file asks for administrator rights\n"
    "\n"
    "Translations (need a stub of 1.3 or later). The stub shows its English\n"
    "unless the file carries translations:\n"
    "  --languages LIST   carry these (codes, comma-separated, or all): each user\n"
    "                     sees the one of their Windows UI language, or of the\n"
    "                     same language of another country, else English\n"
    "  --language CODE    carry one language, shown to every user\n"
    "  --language-file FILE.po\n"
    "                     a catalogue of your own (its header's Language field\n"
    "                     names it); it joins the languages carried or takes the\n"
    "                     place of the built-in one of its code; alone, it is\n"
    "                     carried for its own users. Repeat for more\n"
    "Built-in: @CODES@\n"
    "\n"
    "Signing. A code signature is appended behind the archive; the end record's\n"
    "comment is made to reach over it, so that the signed file is still a clean\n"
    "ZIP archive, which needs the signature's room reserved before signing.\n"
    "  --sign CERT KEY    sign with osslsigncode (it must be installed): CERT\n"
    "                     holds the certificate (chain), KEY its private key\n"
    "  --sign-pkcs12 FILE sign with the certificate and key of a PKCS#12 file\n"
    "  --sign-password-file FILE\n"
    "                     the key's password, for either form\n"
    "  --sign-room BYTES  reserve BYTES (k = KiB) for a signature made afterwards\n"
    "                     by another tool; then run --seal-after-signing\n"
    "  --seal-after-signing FILE\n"
    "                     after signing a file built with --sign-room: fill the\n"
    "                     reserved room (the signature stays valid)\n"
    "With --sign, sfxbuild measures the signature and reserves its room itself.\n"
    "On Windows: sfxbuild --sign-room 16k -o OUT.exe INPUT, then signtool sign\n"
    "/fd sha256 ... OUT.exe, then sfxbuild --seal-after-signing OUT.exe.\n"
    "With --span, disk 1's self-extractor is the file signed; the room comes out\n"
    "of disk 1's SIZE.\n"
    "\n"
    "Spanned sets: with --span and --output DIR/NAME.EXE, sfxbuild writes the\n"
    "folders DIR/disk1/, DIR/disk2/, ... Each holds one disk's volume file,\n"
    "NAME.ZIP (or NAME.EXE with --volume-exe), and .windows-label, the disk's\n"
    "label for Wine; disk1 also holds the self-extractor NAME.EXE. SIZE counts\n"
    "the files on each disk: leave room for the file system. To make real\n"
    "disks, copy the files of each folder (all but .windows-label) to the root\n"
    "of an empty removable disk, one folder per disk, and give the disks the\n"
    "volume labels PKBACK# 001, PKBACK# 002, ... in the folders' order (on\n"
    "Windows: label A: PKBACK# 001). The self-extractor is started from disk 1\n"
    "and asks for each further disk in the same drive.\n"
    "\n"
    "Volumes beside the program: with --volumes SIZE and --output DIR/NAME.exe,\n"
    "sfxbuild writes NAME.exe (the stub and the start of the archive) and beside\n"
    "it NAME.z02, NAME.z03, ... and last NAME.zip, a split archive that other ZIP\n"
    "tools read (zip -s 0 joins it, with NAME.exe copied to NAME.z01). Ship them\n"
    "in one folder. A payload too large for one program file (2 GiB) is split\n"
    "this way without asking, into volumes of 2047 MiB.\n"
    "\n"
    "The texts together take at most 1256 bytes. Names take up to 65535 bytes;\n"
    "paths past 260 characters unzip on the NT family only.\n"
    "ZIP input is written anew from its central directory. Entries in bzip2,\n"
    "LZMA, xz, Zstandard and PPMd are converted to Deflate at --level (where\n"
    "sfxbuild was built with libarchive). ZIP64 records are read, and written\n"
    "only where needed: entries or offsets of 4 GiB and more, 65,535 entries\n"
    "and more. AES and strong encryption and encrypted entries in converted\n"
    "methods are refused.\n"
    "https://www.example.com/palvix\n";

// Reads a whole decimal number within [lowest, highest] and names the option in the refusal.
// Because every caller passes a highest far below the range of long, an overflowing value, which
// strtol clamps to LONG_MAX or LONG_MIN, always fails the range test rather than wrapping.
int parseNumber(const std::string &option, const std::string &text, int lowest, int highest) {
    char *end;
    long n = strtol(text.c_str(), &end, 10);
    // The empty test is needed because strtol leaves end at the start of an empty string, where
    // *end is already zero. The *end test refuses trailing text: for "--level 12x", end points at
    // 'x', so it is refused, while "12" passes and "13" fails the upper bound.
    if (text.empty() || *end || n < lowest || n > highest)
        throw BuildError(option + " takes a number from " + std::to_string(lowest) + " to " + std::to_string(highest) +
                         ", not \"" + text + "\"");
    return (int)n;
}

// "16384" or "16k".
uint32_t parseRoom(const std::string &text) {
    // Parses a signature room size with an optional k or K suffix meaning KiB. Example: "16k"
    // gives n = 16 with end on 'k'; it is then scaled to 16384 and end is moved onto the
    // terminator, so the second test sees no trailing text.
    char *end;
    unsigned long n = strtoul(text.c_str(), &end, 10);
    // Scaling happens only when the k is the last character and at least one digit came before it.
    // The n <= SIGN_ROOM_LIMIT test stops a huge count from being multiplied. A scaled value that
    // still exceeds the limit is refused on the next line. A bare "k" leaves end at the start and
    // is not scaled.
    if (end != text.c_str() && (*end == 'k' || *end == 'K') && end[1] == 0 && n <= SIGN_ROOM_LIMIT) n *= 1024, end++;
    // strtoul would accept leading spaces and a minus sign, the latter wrapping to a huge value,
    // so the first character must be a digit. "0" and "0k" are refused by n == 0, and "16kb" is
    // refused because end then rests on 'k' followed by 'b'.
    if (text.empty() || !isdigit((unsigned char)text[0]) || *end || n == 0 || n > SIGN_ROOM_LIMIT)
        throw BuildError("--sign-room takes a size in bytes (k = KiB) from 1 to " + std::to_string(SIGN_ROOM_LIMIT) +
                         ", not \"" + text + "\"");
    return (uint32_t)n;
}

// Measures text.size(), the length in bytes of the string as given on the command line, against
// the limit, and names the field and both numbers in the refusal.
void checkLimit(const std::string &text, size_t limit, const char *what) {
    if (text.size() > limit)
        throw BuildError(std::string(what) + " is " + std::to_string(text.size()) + " characters long; at most " +
                         std::to_string(limit) + " are allowed");
}

// Walks argv once, filling Options as it goes. A repeated single-valued option keeps its last
// value, while --version-info, --language-file and --languages add to their lists. The
// cross-option rules run only after the loop, so they hold whatever the order of the arguments.
// help is an out-parameter so that a help request can return before those rules are applied.
Options parseOptions(int argc, char **argv, bool &help) {
    Options o;
    help = false;
    // Takes the argument after argv[i] and advances i past it, so the loop does not read the value
    // as an option or as INPUT. When the option is the last argument, it is refused by name.
    auto value = [&](int &i) -> std::string {
        if (i + 1 >= argc) throw BuildError(std::string(argv[i]) + " needs a value");
        return argv[++i];
    };
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (a == "--help" || a == "-h") help = true;
        else if (a == "--stub") o.stub = value(i);
        else if (a == "--output" || a == "-o") o.output = value(i);
        else if (a == "--folder") o.folder = value(i);
        else if (a == "--message") o.message = value(i);
        else if (a == "--caption") o.caption = value(i), o.hasCaption = true;
        else if (a == "--info") o.info = value(i);
        else if (a == "--icon") o.resources.iconPath = value(i);
        else if (a == "--version-info") {
            // The name ends at the first '=', so the text after it may itself hold '='. Without
            // any '=', substr(0, npos) yields the whole argument and the npos test refuses it.
            std::string pair = value(i);
            size_t equals = pair.find('=');
            std::string name = pair.substr(0, equals);
            if (equals == std::string::npos || !isVersionStringName(name))
                throw BuildError("--version-info takes NAME=TEXT with NAME one of FileDescription, ProductName, "
                                 "CompanyName, FileVersion, LegalCopyright, ProductVersion; not '" + pair + "'");
            o.resources.versionStrings.push_back({name, pair.substr(equals + 1)});
        }
        else if (a == "--ask") o.options |= SFXOPT_START_ASK;
        else if (a == "--ask-okcancel") o.options |= SFXOPT_START_ASK | SFXOPT_START_OKCANCEL;
        else if (a == "--title-caption") o.options |= SFXOPT_TITLE_CAPTION;
        else if (a == "--auto") o.options |= SFXOPT_AUTO;
        else if (a == "--overwrite") o.options |= SFXOPT_OVERWRITE;
        else if (a == "--password") o.askPassword = true;
        else if (a == "--no-password-prompt") o.noPasswordPrompt = true;
        else if (a == "--no-end-check") o.endCheck = false;
        else if (a == "--store") o.pack.level = 0;
        else if (a == "--level") o.pack.level = parseNumber(a, value(i), 0, 12);
        else if (a == "--recompress") o.pack.recompress = true;
        else if (a == "--names-codepage") {
            // Kept as text so that the refusal can quote what was given. The number must first
            // fall in 1 to 65535 and must then be a code page that codePageKnown accepts on this
            // system.
            std::string n = value(i);
            o.namesCodePage = (unsigned)parseNumber(a, n, 1, 65535);
            if (!codePageKnown(o.namesCodePage))
                throw BuildError("--names-codepage takes a code page this system can read, such as 437, 850 or "
                                 "866; it cannot read code page " + n);
        }
        else if (a == "--threads") o.pack.threads = (unsigned)parseNumber(a, value(i), 1, 256);
        else if (a == "--quiet" || a == "-q") o.pack.quiet = true;
        else if (a == "--version") o.version = true;
        else if (a == "--sign") {
            // --sign consumes two arguments in order, certificate then key, and each is refused
            // separately if missing.
            o.signer.certificate = value(i);
            o.signer.key = value(i);
        } else if (a == "--sign-pkcs12") o.signer.pkcs12 = value(i);
        else if (a == "--sign-password-file") o.signer.passwordFile = value(i);
        else if (a == "--sign-room") o.signRoom = parseRoom(value(i));
        else if (a == "--seal-after-signing") o.sealAfterSigning = value(i);
        else if (a == "--span") o.spanSize = parseDiskSize(value(i));
        else if (a == "--volume-exe") o.volumeExe = true;
        else if (a == "--volumes") o.volumeSize = parseVolumeSize(value(i));
        else if (a == "--run") {
            o.run = runFromCommandLine(value(i));
            if (o.run.empty()) throw BuildError("--run needs a program");
        } else if (a == "--temp") o.runFlags |= SFXRUN_TEMP;
        else if (a == "--no-wait") o.runFlags |= SFXRUN_NO_WAIT;
        else if (a == "--admin") o.admin = true;
        else if (a == "--languages") {
            // Splits the list on commas, with the end of the string treated as a final comma. For
            // "de,fr", the first pass finds the comma at 2 and takes "de"; the second finds none,
            // so comma becomes 5 and it takes "fr"; then at is 6 and the loop ends. An empty list,
            // a doubled comma or a trailing comma yields an empty code and is refused.
            std::string list = value(i);
            for (size_t at = 0; at <= list.size();) {
                size_t comma = std::min(list.find(',', at), list.size());
                std::string code = list.substr(at, comma - at);
                if (code.empty()) throw BuildError("--languages takes codes separated by commas, not \"" + list + "\"");
                o.languages.languages.push_back(code);
                at = comma + 1;
            }
        } else if (a == "--language") {
            // An explicitly empty code is refused here, since an empty one is how the later
            // exclusivity check tells that --language was not given.
            o.languages.one = value(i);
            if (o.languages.one.empty()) throw BuildError("--language needs a language code");
        }
        else if (a == "--language-file") o.languages.files.push_back(value(i));
        else if (a == "--crc") {
            // Sets only crcMode here; the Headers mode is turned into an option bit after the
            // loop.
            std::string mode = value(i);
            if (mode == "full") o.crcMode = CrcMode::Full;
            else if (mode == "headers") o.crcMode = CrcMode::Headers;
            else if (mode == "none") o.crcMode = CrcMode::None;
            else throw BuildError("--crc takes full, headers or none, not \"" + mode + "\"");
        } else if (a.size() > 1 && a[0] == '-') throw BuildError("unknown option " + a);
        else if (o.input.empty()) o.input = a;
        else throw BuildError("more than one INPUT given");
    }
    // Help and version requests skip every requirement below, such as --output and INPUT. Errors
    // met while reading option values in the loop are still raised.
    if (help || o.version) return o;
    // Sealing works on an already built and signed file, so it must come alone. It returns before
    // the stub and output checks, which do not apply to it.
    if (!o.sealAfterSigning.empty()) {
        if (!o.output.empty() || !o.input.empty())
            throw BuildError("--seal-after-signing takes the signed file alone, no --output or INPUT");
        return o;
    }
    if (o.output.empty() || o.input.empty()) throw BuildError("--output and INPUT are required (see --help)");
    // The stub requirement is checked here so that a tool built without an embedded stub fails
    // before any input is read.
    if (o.stub.empty() && !embeddedStubSize)
        throw BuildError("this sfxbuild carries no stub (it was built without the cross compiler); give --stub");
    if (!o.signer.certificate.empty() && !o.signer.pkcs12.empty())
        throw BuildError("--sign and --sign-pkcs12 are two ways to give the key; choose one");
    if (!o.signer.passwordFile.empty() && !o.signer.wanted())
        throw BuildError("--sign-password-file needs --sign or --sign-pkcs12");
    // Done after the parse so that any room given by --sign-room, whether in bytes or KiB, is
    // brought to the alignment the certificate table needs.
    o.signRoom = alignUp(o.signRoom, 8);   // certificate records are 8-byte aligned
    if (o.askPassword && o.noPasswordPrompt)
        throw BuildError("--password and --no-password-prompt contradict each other");
    if (o.volumeExe && !o.spanSize) throw BuildError("--volume-exe needs --span");
    if (o.volumeSize && o.spanSize) throw BuildError("--volumes and --span are two kinds of set; choose one");
    // runFlags gathers only --temp and --no-wait, so any nonzero value means one of them was
    // given.
    if (o.runFlags && o.run.empty()) throw BuildError("--temp and --no-wait need --run");
    if (!o.languages.languages.empty() && !o.languages.one.empty())
        throw BuildError("--languages and --language exclude each other: --languages lets each user's Windows "
                         "choose among several, --language gives one to every user");
    // The folder would be deleted from under the program still running.
    if ((o.runFlags & SFXRUN_TEMP) && (o.runFlags & SFXRUN_NO_WAIT))
        throw BuildError("--no-wait cannot go with --temp: the folder is deleted when the program ends");
    // Option bits that depend on the final state of the parse are set only once the loop is over,
    // so a later --crc still decides whether SFXOPT_CRC_SKIP_HEADERS is set.
    if (o.hasCaption) o.options |= SFXOPT_CAPTION;
    if (o.crcMode == CrcMode::Headers) o.options |= SFXOPT_CRC_SKIP_HEADERS;
    // Each text is checked against the limit of its own field in the stub's settings, before
    // anything is read or written.
    checkLimit(o.folder, kFolderLimit, "the folder");
    checkLimit(o.message, kMessageLimit, "the message");
    checkLimit(o.caption, kCaptionLimit, "the caption");
    checkLimit(o.info, kInfoLimit, "the information text");
    return o;
}

// Always prints its own version. It then takes the stub from --stub if given, else the embedded
// copy, and reads that stub's version from its layout.
void printVersion(const Options &o) {
    printf("sfxbuild %s\n", SFX_VERSION);
    Bytes stub;
    std::string where = "built in";
    if (!o.stub.empty()) stub = readFile(o.stub, "stub"), where = o.stub;
    else stub.assign(embeddedStub, embeddedStub + embeddedStubSize);
    // A build without an embedded stub has embeddedStubSize zero, which leaves the copied stub
    // empty.
    if (stub.empty()) {
        printf("stub: none built in (give --stub)\n");
        return;
    }
    StubLayout layout = readStubLayout(stub);
    // stubVersion carries the major version in its high byte and the minor in its low byte: 0x0103
    // prints as 1.3. A zero version is reported as older than 1.1.
    if (layout.stubVersion)
        printf("stub %d.%d (%s, %zu bytes)\n", layout.stubVersion >> 8, layout.stubVersion & 0xFF, where.c_str(),
               stub.size());
    else
        printf("stub before 1.1 (%s, %zu bytes)\n", where.c_str(), stub.size());
}

}  // namespace

// Runs in three phases. First it parses the options and handles the modes that produce no
// self-extractor (help, version, sealing). Next it checks the stub against the requested features
// and reads or zips the input. Finally it passes the prepared archive to exactly one output
// builder. Every refusal surfaces as a BuildError or an out-of-memory report and gives exit status
// 1.
int main(int argc, char **argv) {
    try {
        bool help;
        Options o = parseOptions(argc, argv, help);
        // This check applies only to a stub given with --stub; the embedded stub is not examined
        // here. It runs before the help branch, so an old stub combined with --run or --admin is
        // refused even alongside -h.
        if ((!o.run.empty() || o.admin) && !o.stub.empty() &&
            readStubLayout(readFile(o.stub, "stub")).stubVersion < STUB_VERSION_INSTALLER)
            throw BuildError(kOldStubText);   // before a folder is zipped, which may take long
        if (help) {
            // Joins the built-in codes with single spaces and replaces the seven characters of
            // "@CODES@" with them.
            std::string usage = kUsage, codes;
            for (const std::string &code : builtinLanguageCodes()) codes += (codes.empty() ? "" : " ") + code;
            fputs(usage.replace(usage.find("@CODES@"), 7, codes).c_str(), stdout);
            return 0;
        }
        if (o.version) {
            printVersion(o);
            return 0;
        }
        if (!o.sealAfterSigning.empty()) {
            sealAfterSigning(o.sealAfterSigning);
            return 0;
        }
        // Every catalogue is judged before the input is read, which may take long.
        o.languageBlock = buildLanguageBlock(o.languages);
        if (!o.languageBlock.empty() && !o.stub.empty() &&
            readStubLayout(readFile(o.stub, "stub")).stubVersion < STUB_VERSION_LANGUAGES)
            throw BuildError(kOldStubLanguagesText);
        // A folder's names are the file system's, UTF-8 whatever the code page.
        if (o.namesCodePage && isFolder(o.input))
            throw BuildError("--names-codepage is for ZIP input: a folder's names are stored as UTF-8");
        // For a folder, ownOutputOf receives the output path and whether a disk set is being
        // written, so that zipping can leave out what this build writes into that folder. ZIP
        // input is read from the file with its own path as the label used in errors.
        ZipArchive archive = isFolder(o.input) ? zipFolder(o.input, o.pack, ownOutputOf(o.output, o.spanSize != 0))
                                               : readZipArchiveFile(o.input, o.input, o.namesCodePage);
        // A nonempty rebuiltBecause is reported but does not stop the build.
        if (!archive.rebuiltBecause.empty())
            fprintf(stderr, "sfxbuild: rebuilt from the central directory: %s\n", archive.rebuiltBecause.c_str());
        // Only ZIP input has its entry data checked. A zipped folder is checked by neither this
        // call nor the --recompress step.
        if (!isFolder(o.input)) checkArchiveData(archive, o.input, o.pack);
        // Runs for both kinds of input. The count of converted entries is reported afterwards,
        // with "entry" or "entries" chosen by number.
        convertArchive(archive, o.pack);
        if (archive.convertedEntries)
            fprintf(stderr, "sfxbuild: converted %zu %s to Deflate\n", archive.convertedEntries,
                    archive.convertedEntries == 1 ? "entry" : "entries");
        if (!isFolder(o.input) && o.pack.recompress) recompressArchive(archive, o.pack);
        // Resolved only after conversion and recompression, so the program named by --run is
        // looked up in the archive as it will be written.
        if (!o.run.empty()) o.runText = runText(o.run, archive);
        // longPathWarning is given the default folder as well as the archive. A nonempty result is
        // printed as a warning and the build goes on.
        std::string deep = longPathWarning(archive, o.folder);
        if (!deep.empty()) fprintf(stderr, "sfxbuild: warning: %s\n", deep.c_str());
        // Volumes are chosen automatically only when the user asked for no set. The signature room
        // is passed along because it also has to fit in the program file. The auto size is 2047 <<
        // 20 bytes, printed as 2047 MiB after shifting back.
        if (!o.spanSize && !o.volumeSize && tooLargeForOneFile(o, archive, o.signRoom)) {
            o.volumeSize = kAutoVolumeSize;
            fprintf(stderr,
                    "sfxbuild: the payload is too large for one program file (it must stay below 2 GiB); writing "
                    "volumes of %u MiB beside it (NAME.z02, ..., NAME.zip): ship them together, or give --volumes "
                    "SIZE\n",
                    (unsigned)(kAutoVolumeSize >> 20));
        }
        // Exactly one builder runs. A signed build comes first whatever set was asked for, then a
        // disk set, then volumes, and otherwise a single file.
        if (o.signer.wanted()) buildSigned(o, archive);
        else if (o.spanSize) buildDiskSet(o, archive, o.signRoom);
        else if (o.volumeSize) buildVolumesBeside(o, archive, o.signRoom);
        else buildOneFile(o, archive, o.signRoom, o.output);
        return 0;
    } catch (const BuildError &e) {
        fprintf(stderr, "sfxbuild: %s\n", e.what());
        return 1;
    } catch (const std::bad_alloc &) {
        fprintf(stderr, "sfxbuild: out of memory\n");
        return 1;
    }
}

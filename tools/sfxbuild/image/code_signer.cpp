// Running osslsigncode, the one signer sfxbuild starts; no key or password
// passes through sfxbuild's own memory, only the names of their files.
//
// osslsigncode's error messages go to the user unchanged (its "Succeeded" on
// standard output is dropped: sfxbuild may sign more than once per build);
// only its absence and its exit status are translated.
#include "tools/sfxbuild/image/code_signer.h"

#include <errno.h>
#include <string.h>
#ifdef _WIN32
#include <process.h>
#else
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
extern char **environ;
#endif

#include <vector>

#include "tools/sfxbuild/common/build_error.h"
#include "tools/sfxbuild/common/file_io.h"

namespace {

const char kProgram[] = "osslsigncode";

// -1 when the program could not be started at all.
int run(const std::vector<std::string> &arguments, int &startError) {
    std::vector<char *> argv;
    for (const std::string &a : arguments) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
#ifdef _WIN32
    intptr_t status = _spawnvp(_P_WAIT, argv[0], argv.data());
    startError = status == -1 ? errno : 0;
    return (int)status;
#else
    pid_t child;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    startError = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (startError) return -1;
    int status;
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR) return -1;
    if (WIFEXITED(status)) {
        // The shell's convention for a program that was not found, as a
        // spawn through a shell or a wrapper reports it.
        if (WEXITSTATUS(status) == 127) startError = ENOENT;
        return WEXITSTATUS(status);
    }
    return -1;
#endif
}

}  // namespace

void signWithOsslsigncode(const SignerCredentials &c, const std::string &input, const std::string &output) {
    std::vector<std::string> arguments = {kProgram, "sign"};
    if (!c.pkcs12.empty()) {
        arguments.insert(arguments.end(), {"-pkcs12", c.pkcs12});
    } else {
        arguments.insert(arguments.end(), {"-certs", c.certificate, "-key", c.key});
    }
    if (!c.passwordFile.empty()) arguments.insert(arguments.end(), {"-readpass", c.passwordFile});
    arguments.insert(arguments.end(), {"-h", "sha256", "-in", input, "-out", output});
    removeFile(output);   // osslsigncode refuses to replace a file
    int startError = 0;
    int status = run(arguments, startError);
    if (startError == ENOENT)
        throw BuildError("--sign needs osslsigncode, which is not installed (Debian: apt-get install "
                         "osslsigncode); or build without --sign and sign the file afterwards (see --help)");
    if (startError) throw BuildError(std::string("cannot start osslsigncode: ") + strerror(startError));
    if (status != 0)
        throw BuildError("osslsigncode could not sign the file (exit status " + std::to_string(status) +
                         "; its messages are above)");
}

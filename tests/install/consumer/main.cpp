// Loads the installed library the way a host does and checks what it exports.
#include <krprax/host/prax_service.hpp>
#include <krprax/platform/control.hpp>

#include <dlfcn.h>

#include <cstdio>
#include <memory>
#include <regex>
#include <string>

int main(int argc, char** argv)
{
    // A path given as the first argument wins over the one compiled in.
    const char* const libraryFile = argc > 1 ? argv[1] : KRPRAX_IMPL_FILE;

    // Linking the platform: a front-end answer set here is read back through it.
    krprax::platform::FrontEndAnswers answers;
    answers.applicationName = "krprax-consumer";
    krprax::platform::setFrontEnd(answers);
    if (krprax::platform::frontEnd().applicationName != "krprax-consumer") {
        std::fprintf(stderr, "the platform did not keep the front-end answers\n");
        return 1;
    }

    // RTLD_NOW resolves the library's undefined functions during loading, so a missing dependency
    // is reported here with dlerror's text and not at some later call.
    void* library = dlopen(libraryFile, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        std::fprintf(stderr, "cannot load %s: %s\n", libraryFile, dlerror());
        return 1;
    }
    // The version is exported as a variable, not a function: dlsym returns the address of a char
    // pointer, hence the extra level of indirection and the two null checks below.
    const auto* version = static_cast<const char* const*>(dlsym(library, "libkrprax_impl_version"));
    const auto load = reinterpret_cast<PraxLoadServiceImplFn>(dlsym(library, "praxLoadServiceImpl"));
    if (version == nullptr || *version == nullptr || load == nullptr) {
        std::fprintf(stderr, "%s lacks libkrprax_impl_version or praxLoadServiceImpl\n", libraryFile);
        return 1;
    }
    if (!std::regex_match(*version, std::regex("[0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+"))) {
        std::fprintf(stderr, "version \"%s\" is not four dot-separated numbers\n", *version);
        return 1;
    }
    const std::unique_ptr<prax::detail::PRAXService> service(load());
    if (!service) {
        std::fprintf(stderr, "praxLoadServiceImpl returned no service\n");
        return 1;
    }
    std::printf("loaded %s, version %s\n", libraryFile, *version);
    dlclose(library);
    return 0;
}

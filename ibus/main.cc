// ibus-engine-tesro: the process IBus starts for the tesro engines. It
// serves one engine per scheme listed at build time, named
// "tesro-<scheme id>", and lives until the IBus daemon goes away.
#include <glib-unix.h>
#include <ibus.h>
#include <signal.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <clocale>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "engine.h"
#include "frontend/user_paths.h"
#include "tesro.h"
#include "transliterator.h"

#ifndef TESRO_IBUS_BUS_NAME
#define TESRO_IBUS_BUS_NAME "org.freedesktop.IBus.Tesro"
#endif
#ifndef TESRO_IBUS_SCHEME_IDS
#define TESRO_IBUS_SCHEME_IDS "ml-unicode"
#endif

namespace {

void print_usage(FILE *stream) {
    std::fprintf(stream,
                 "Usage: ibus-engine-tesro [--ibus]\n"
                 "The tesro phonetic input engines for IBus (%s); IBus starts this program.\n"
                 "  --ibus     started by the IBus daemon (the default behaviour)\n"
                 "  --check    open every scheme as the engine would, say whether it works\n"
                 "  --version  print the version and exit\n"
                 "  --help     print this text and exit\n",
                 TESRO_IBUS_SCHEME_IDS);
}

void quit_on_disconnect(IBusBus *, gpointer) { ibus_quit(); }

gboolean quit_on_signal(gpointer) {
    ibus_quit();
    return G_SOURCE_REMOVE;
}

// Every lookup allocates and frees sizeable buffers (SQLite's sorters among
// them). With the default trim threshold each free hands the top of the heap
// back to the kernel and the next key faults it in again, which costs more
// than the lookup itself; an input method keeps that memory instead.
void keep_freed_memory() {
#ifdef __GLIBC__
    mallopt(M_TRIM_THRESHOLD, 32 * 1024 * 1024);
#endif
}

// The library waits this long for another program that writes the same
// suggestions file; an input method must not freeze meanwhile, so it waits
// briefly and tries the word again later.
void wait_briefly_for_busy_files() { g_setenv("TESRO_BUSY_TIMEOUT_MS", "20", FALSE); }

std::vector<std::string> scheme_ids() {
    std::vector<std::string> result;
    std::istringstream ids(TESRO_IBUS_SCHEME_IDS);
    std::string id;
    while (std::getline(ids, id, ',')) {
        if (!id.empty()) result.push_back(id);
    }
    return result;
}

void add_engines(IBusFactory *factory) {
    for (const std::string &id : scheme_ids()) {
        std::string name = std::string(tesro_ibus::kEngineNamePrefix) + id;
        ibus_factory_add_engine(factory, name.c_str(), tesro_ibus::engine_type());
    }
}

// Opens every scheme and the user's suggestions file the way a focused
// engine does, without IBus, so that an install can be checked from a
// shell: a file the engine would have to type without is a failure too.
int check_schemes() {
    int failures = 0;
    for (const std::string &id : scheme_ids()) {
        bool from_library = false;
        auto transliterator = tesro_ibus::Transliterator::for_scheme(id);
        transliterator->candidates("a", from_library);
        if (!from_library) {
            std::printf("%s: the scheme cannot be opened\n", id.c_str());
            ++failures;
        } else if (!transliterator->learnings_problem().empty()) {
            std::printf("%s: the suggestions file '%s' cannot be used: %s\n", id.c_str(),
                        tesro_paths::learnings_path(id).c_str(), transliterator->learnings_problem().c_str());
            ++failures;
        } else {
            std::printf("%s: ok\n", id.c_str());
        }
    }
    tesro_ibus::Transliterator::shut_down_all();
    return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv) {
    for (int index = 1; index < argc; ++index) {
        if (std::strcmp(argv[index], "--ibus") == 0) continue;
        if (std::strcmp(argv[index], "--version") == 0) {
            std::printf("ibus-engine-tesro %s\n", tesro_version());
            return 0;
        }
        if (std::strcmp(argv[index], "--check") == 0) {
            wait_briefly_for_busy_files();
            return check_schemes();
        }
        if (std::strcmp(argv[index], "--help") == 0) {
            print_usage(stdout);
            return 0;
        }
        std::fprintf(stderr, "ibus-engine-tesro: unknown option '%s'\n", argv[index]);
        print_usage(stderr);
        return 2;
    }

    // Log lines quote the words typed; GLib writes them in the locale's
    // character set.
    std::setlocale(LC_CTYPE, "");
    keep_freed_memory();
    wait_briefly_for_busy_files();
    g_set_prgname("ibus-engine-tesro");
    ibus_init();
    IBusBus *bus = ibus_bus_new();
    if (!ibus_bus_is_connected(bus)) {
        std::fprintf(stderr, "ibus-engine-tesro: cannot connect to the IBus daemon\n");
        g_object_unref(bus);
        return 1;
    }
    g_signal_connect(bus, "disconnected", G_CALLBACK(quit_on_disconnect), nullptr);
    // A polite end still learns the words committed last.
    g_unix_signal_add(SIGTERM, quit_on_signal, nullptr);
    g_unix_signal_add(SIGINT, quit_on_signal, nullptr);

    IBusFactory *factory = ibus_factory_new(ibus_bus_get_connection(bus));
    add_engines(factory);
    if (ibus_bus_request_name(bus, TESRO_IBUS_BUS_NAME, 0) == 0) {
        std::fprintf(stderr, "ibus-engine-tesro: cannot own the bus name %s\n", TESRO_IBUS_BUS_NAME);
        g_object_unref(factory);
        g_object_unref(bus);
        return 1;
    }

    ibus_main();

    tesro_ibus::Transliterator::shut_down_all();
    g_object_unref(factory);
    g_object_unref(bus);
    return 0;
}

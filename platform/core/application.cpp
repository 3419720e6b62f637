#include "platform/core/application.h"

#include <csignal>

#include "velmora/version.h"

namespace vel {
namespace {

// Only an async-signal-safe store happens in the handler; the main loop reads the value.
volatile std::sig_atomic_t gQuitSignal = 0;

extern "C" void noteQuitSignal(int signal) { gQuitSignal = signal; }

} // namespace

const char* Application::version() { return VELMORA_VERSION; }

void Application::catchQuitSignals() {
    struct sigaction action {};
    action.sa_handler = noteQuitSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESETHAND: the handler serves once, so the next signal gets the default action.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    // A closed terminal (SIGHUP) or a quit key (SIGQUIT) ends the run as SIGTERM does, through
    // the path that writes the settings out, instead of killing the process with them unwritten.
    for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) sigaction(sig, &action, nullptr);
    // Nothing of ours uses it; its default would end the process.
    signal(SIGUSR1, SIG_IGN);
}

int Application::quitSignal() { return static_cast<int>(gQuitSignal); }

} // namespace vel

// The server program: no options; the working directory holds the world, accounts and scripts.
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "core/ConsoleBudget.h"
#include "engine/MorvaEngine.h"
#include "server/MorvaServer.h"
#include "sgs/AllocatorSettings.h"

int main(int argc, char** argv)
{
    // Tests and operators read the console through pipes: one line at a time, as it happens. What
    // one client can make the server print is bounded from here on.
    if (!Brivell::chargeConsoleLines()) {
        setvbuf(stdout, nullptr, _IOLBF, 0);
        printf("Console lines are not limited per client: no memory for the console streams\n");
    }
    srand(unsigned(time(nullptr)));
    Brivell::sgs::keepFreedMemory();
    const int status = Brivell::getEngine()->run(argc, argv);
    // Detached service threads (file clients, token checks) may still be running: leaving
    // without static destructors keeps them from touching torn-down globals on the way out.
    fflush(stdout);
    std::_Exit(status);
}

// The server program: no options; the working directory holds the world, accounts and scripts.
#include <cstdlib>
#include <ctime>

#include "engine/MorvaEngine.h"
#include "server/AllocatorArenas.h"
#include "server/MorvaServer.h"
#include "sgs/AllocatorSettings.h"

int main(int argc, char** argv)
{
    srand(unsigned(time(nullptr)));
    Brivell::sgs::keepFreedMemory();
    Brivell::shareOneArena();
    const int status = Brivell::getEngine()->run(argc, argv);
    // Detached service threads (file clients, token checks) may still be running: leaving
    // without static destructors keeps them from touching torn-down globals on the way out.
    std::_Exit(status);
}

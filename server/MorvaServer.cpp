#include "server/MorvaServer.h"

#include <SDL.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <thread>

#include "core/Console.h"
#include "core/FileAccess.h"
#include "engine/NamedScriptCode.h"
#include "level/Level.h"
#include "objects/AdvancedLevelObject.h"
#include "server/AccountService.h"
#include "server/DescriptorLimit.h"
#include "server/PlayerServer.h"
#include "server/ServerMessages.h"
#include "server/ServerScriptFunctions.h"
#include "server/StartThread.h"

namespace Brivell {

namespace {

volatile std::sig_atomic_t stopRequested = 0;

void requestStop(int) { stopRequested = 1; }

// SIGTERM and SIGINT let the current tick finish; the loop then ends.
void catchStopSignals()
{
    struct sigaction action { };
    action.sa_handler = requestStop;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

} // namespace

// Made as a server on first use (thread-safe) and never destroyed.
MorvaEngine* getEngine()
{
    static MorvaServer* const engine = new MorvaServer();
    return engine;
}

MorvaServer::MorvaServer()
{
    AdvancedLevelObject::setRelay(&watcherRelay);
    setWarpedPlayers(&warpSteps);
}

MorvaServer::~MorvaServer()
{
    closeSocket(tcpSocket);
    closeSocket(udpSocket);
}

void MorvaServer::loadConfig(const std::string& path) { loadServerConfig(path, config); }

void MorvaServer::updateServerList(size_t playerCount)
{
    reportPlayerCount(config.accountServiceUrl, config.apiKey, playerCount);
}

// An empty file is a script like any other; a missing one leaves clients an empty script and a
// checksum of 0.
void MorvaServer::compileClientScript()
{
    FileAccess& files = FileAccess::getInstance();
    if (!files.open("clientscript.sgs", "rb")) {
        consoleLine(ConsoleSource::nobody(), "clientscript.sgs not found: clients get no client script");
        return;
    }
    const std::string source = files.readFile("clientscript.sgs");
    std::string compiled;
    if (!compileNamed(scriptEngine, "clientscript.sgs", source, compiled))
        return;
    compiledClientScript.append(compiled.data(), uint32_t(compiled.size()));
    clientScriptCrc = crc32(crcTable, compiledClientScript.view());
}

// A world folder set up wrongly would otherwise show only later, as levels, classes or accounts
// that silently come out empty.
void MorvaServer::reportMissingWorldFiles()
{
    std::error_code error;
    if (!std::filesystem::is_directory("world", error))
        consoleLine(
            ConsoleSource::nobody(), "world/ not found: there are no levels, classes or files to serve");
    else if (!resourceManager.findFile(TextLevelTileset))
        consoleLine(ConsoleSource::nobody(),
            "%s not found in world/: text levels cannot be read without their tileset", TextLevelTileset);
    if (!FileAccess::getInstance().open(TemplateAccountPath, "rb"))
        consoleLine(ConsoleSource::nobody(),
            "%s not found: players without an account file start from nothing", TemplateAccountPath);
}

// Without it every save at leave fails, and all progress is lost.
void MorvaServer::createMissingAccountsFolder()
{
    std::error_code error;
    if (std::filesystem::exists(AccountsFolder, error) || error)
        return;
    if (std::filesystem::create_directory(AccountsFolder, error))
        consoleLine(ConsoleSource::nobody(), "%s/ not found: created it for the accounts", AccountsFolder);
    else
        consoleLine(ConsoleSource::nobody(),
            "%s/ not found and cannot be created: %s; accounts cannot be saved", AccountsFolder,
            error.message().c_str());
}

bool MorvaServer::startUp()
{
    // The millisecond counter that scripts read with time() and the report schedule use runs
    // from here on.
    SDL_InitSubSystem(SDL_INIT_TIMER);
    // Every client, file transfer, account and level takes descriptors; the usual soft limit of
    // 1,024 would run out long before the system's.
    consoleLine(ConsoleSource::nobody(), "Descriptors: %llu may be open at once",
        static_cast<unsigned long long>(raiseDescriptorLimit()));
    loadConfig("serverConfig.json");
    waitingLimits = std::make_unique<AddressLimits>(config.maxWaitingPerAddress, SIZE_MAX);
    loginVerifier = std::make_unique<LoginVerifier>(config.accountServiceUrl, config.maxPendingLogins);
    clientTurns = ClientTurns(std::chrono::milliseconds(config.maxTotalClientMillisPerTick));
    resourceManager.addSearchDirectoryTree("./world");
    reportMissingWorldFiles();
    createMissingAccountsFolder();
    fileServer = std::make_unique<FileServer>(uint16_t(tcpPort + 1), "./world/",
        FileServerSettings {config.maxFileClientsPerAddress, uint32_t(config.maxFileIdleSeconds),
            uint32_t(config.maxFileClientSeconds), config.maxFileServerBytes});
    const bool fileServerListening = fileServer->start();
    if (!fileServerListening)
        consoleLine(ConsoleSource::nobody(), "File Server: unable to listen on TCP port %i: %s",
            int(tcpPort + 1), strerror(errno));
    serverName = "mainserver";
    init();
    registerServerScriptFunctions(scriptEngine);
    compileClientScript();

    tcpSocket = createTcpSocket();
    if (tcpSocket == InvalidSocket || !setNonBlocking(tcpSocket)
        || !bindAndListen(tcpSocket, uint16_t(tcpPort))) {
        consoleLine(
            ConsoleSource::nobody(), "Unable to listen on TCP port %i: %s", int(tcpPort), strerror(errno));
        return false;
    }

    udpSocket = createUdpSocket();
    if (bindUdpSocket(udpSocket, uint16_t(udpPort))) {
        consoleLine(ConsoleSource::nobody(), "UDP listening on port: %i", int(udpPort));
        (void)setNonBlocking(udpSocket);
        // Room for the datagrams of a whole tick, so that a flood of junk does not crowd out
        // the players' own before the loop reads them.
        if (!setReceiveBuffer(udpSocket, UdpReceiveBuffer))
            consoleLine(
                ConsoleSource::nobody(), "UDP receive buffer smaller than %u bytes", UdpReceiveBuffer);
        udpBound = true;
    } else {
        consoleLine(ConsoleSource::nobody(), "Unable to bind UDP to port: %i", int(udpPort));
    }
    consoleLine(ConsoleSource::nobody(), "The server is listening on the following ports...");
    consoleLine(ConsoleSource::nobody(), "TCP (main): %i", int(tcpPort));
    if (fileServerListening)
        consoleLine(ConsoleSource::nobody(), "TCP (File Server): %i", int(tcpPort + 1));
    if (udpBound)
        consoleLine(ConsoleSource::nobody(), "UDP: %i", int(udpPort));

    catchStopSignals();
    if (!FileAccess::getInstance().open(ServerScriptPath, "rb"))
        consoleLine(ConsoleSource::nobody(), "%s not found: no server script runs", ServerScriptPath);
    runScriptFile(ServerScriptPath);
    reportSchedule.start(SDL_GetTicks64());
    return true;
}

int MorvaServer::run(int, char**)
{
    if (!startUp())
        return 1;
    while (running) {
        tick();
        if (stopRequested)
            running = 0;
    }
    leaveAll();
    Console::process().reportAllLeftOut();
    consoleLine(ConsoleSource::nobody(), "The server has stopped");
    return 0;
}

void MorvaServer::tick()
{
    const Clock::time_point tickStart = Clock::now();
    acceptConnections();
    servePendingConnections();
    serveCheckingLogins();
    admitAuthenticatedPlayers();
    readPlayerSockets();
    update(delta);
    resumeScriptThreads();
    clientTurns.startTick();
    readDatagrams();
    servePlayers();
    Console::process().reportLeftOut(); // what clients' shares left out, once a minute each
    serveWaitingPlayers();
    limitUnsentOutput();
    deleteRemovedEntities();
    startReportIfDue();
    pace(tickStart);
}

void MorvaServer::acceptConnections()
{
    for (size_t accepted = 0; accepted < MaxAcceptsPerTick; ++accepted) {
        sockaddr_in6 peer {};
        socklen_t peerLength = sizeof peer;
        const SocketHandle socket
            = accept4(tcpSocket, reinterpret_cast<sockaddr*>(&peer), &peerLength, SOCK_CLOEXEC);
        if (socket == InvalidSocket) {
            // The next tick asks again: a shortage costs one call a tick, not a spinning loop.
            (void)acceptFailures.report(errno);
            return;
        }
        // One address may not fill the waiting places that everyone shares.
        AddressLimits::Slot slot = waitingLimits->take(peer.sin6_addr);
        if (!slot) {
            closeSocket(socket);
            continue;
        }
        // When all are taken, an address that holds few takes the place of the oldest waiting
        // connection of the address that holds the most, so reconnecting at once cannot lock
        // others out.
        if (pendingConnections.size() >= MaxPendingConnections) {
            const auto oldest = placeToFree(pendingConnections, slot.address(),
                [](const WaitingConnection& waiting) { return waiting.slot.address(); });
            if (oldest == pendingConnections.end()) {
                closeSocket(socket);
                continue;
            }
            oldest->connection->close();
            pendingConnections.erase(oldest);
        }
        std::shared_ptr<ConsoleShare> console = addressConsoleShare(peer.sin6_addr);
        consoleLine(ConsoleSource(console.get()), "ACCEPTED");
        const int on = 1;
        setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        (void)setNonBlocking(socket);
        const NetLimits limits {.maxInput = MaxWaitingInput,
            .maxOutput = uint32_t(config.maxUnsentBytes),
            .activityOnMessages = true,
            .stallSeconds = OutputStallSeconds};
        pendingConnections.push_back({std::make_unique<NetConnection>(socket, limits, std::move(console)),
            std::move(slot), Clock::now() + std::chrono::seconds(config.maxLoginSeconds), {}});
    }
}

void MorvaServer::servePendingConnections()
{
    const PreLoginGreeting greeting {serverName, clientScriptCrc, compiledClientScript};
    const Clock::time_point now = Clock::now();
    for (auto it = pendingConnections.begin(); it != pendingConnections.end();) {
        NetConnection& connection = *it->connection;
        // Messages keep a connection alive, but none lets it wait for its login beyond the deadline.
        if (connection.silentSeconds() >= PendingSilenceSeconds || connection.isClosed()
            || now >= it->loginDeadline) {
            if (now >= it->loginDeadline)
                consoleLine(ConsoleSource(connection.consoleShare()),
                    "Closed a connection from %s: no login within maxLoginSeconds (%zu s)",
                    AddressLimits::describe(it->slot.address()).c_str(), config.maxLoginSeconds);
            connection.close();
            it = pendingConnections.erase(it);
            continue;
        }
        connection.receive();
        connection.flush();
        // The next message waits until every reply before it has gone, so a client that asks
        // for the client script again and again without reading holds one copy at most.
        ByteBuffer message;
        if (connection.queuedBytes() + connection.unsentBytes() > 0 || !connection.readPacket(message)) {
            ++it;
            continue;
        }
        PreLoginResult result = handlePreLoginMessage(connection, message, greeting, it->progress);
        switch (result.step) {
        case PreLoginStep::Stay: ++it; break;
        case PreLoginStep::Closed: it = pendingConnections.erase(it); break;
        case PreLoginStep::LoginReceived:
            checkingLogins.emplace(nextCheckId++,
                CheckingLogin {std::move(it->connection), std::move(it->slot), it->loginDeadline,
                    std::move(*result.login)});
            it = pendingConnections.erase(it);
            break;
        }
    }
}

void MorvaServer::startReportIfDue()
{
    if (!reportSchedule.takeDue(SDL_GetTicks64()))
        return;
    const size_t playerCount = playersByNetId.size();
    if (!startDetachedThread("updateServerThread", [this, playerCount] { updateServerList(playerCount); }))
        consoleLine(ConsoleSource::nobody(), "No thread for the player-count report; it comes with the next");
}

void MorvaServer::pace(Clock::time_point tickStart)
{
    using Milliseconds = std::chrono::duration<double, std::milli>;
    const double elapsed = Milliseconds(Clock::now() - tickStart).count();
    if (TickMilliseconds > elapsed)
        std::this_thread::sleep_for(std::chrono::milliseconds(int64_t(TickMilliseconds - elapsed)));
    delta = std::min(Milliseconds(Clock::now() - tickStart).count() / UnitStepMilliseconds, 1.0);
}

} // namespace Brivell

#include "server/MorvaServer.h"

#include <SDL.h>
#include <cstdio>
#include <ctime>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <sys/socket.h>
#include <thread>

#include "core/FileAccess.h"
#include "level/EntityKind.h"
#include "server/AccountService.h"
#include "server/Datagrams.h"
#include "server/PreLogin.h"
#include "server/ServerMessages.h"

namespace Brivell {

namespace {

int64_t nowSeconds() { return int64_t(std::time(nullptr)); }

} // namespace

// Made as a server on first use (thread-safe) and never destroyed.
MorvaEngine* getEngine()
{
    static MorvaServer* const engine = new MorvaServer();
    return engine;
}

MorvaServer::MorvaServer() = default;

MorvaServer::~MorvaServer()
{
    closeSocket(tcpSocket);
    closeSocket(udpSocket);
}

// Joined players are sent each change of `server`; until players can join there is nobody to tell.
void MorvaServer::onServerTableChanged(sgs_Variable, sgs_Variable) { }

void MorvaServer::loadConfig(const std::string& path) { loadServerConfig(path, config); }

void MorvaServer::updateServerList(size_t playerCount)
{
    reportPlayerCount(config.accountServiceUrl, config.apiKey, playerCount);
}

void MorvaServer::compileClientScript()
{
    const std::string source = FileAccess::getInstance().readFile("clientscript.sgs");
    char* compiled = nullptr;
    size_t size = 0;
    if (source.empty()) // missing: clients get an empty script and a checksum of 0
        return;
    if (SGS_FAILED(sgs_Compile(scriptEngine, source.data(), source.size(), &compiled, &size)))
        return;
    compiledClientScript.append(compiled, uint32_t(size));
    sgs_Free(scriptEngine, compiled);
    clientScriptCrc = crc32(crcTable, compiledClientScript.view());
}

void MorvaServer::startUp()
{
    // The millisecond counter that scripts read with time() and the report schedule use runs
    // from here on.
    SDL_InitSubSystem(SDL_INIT_TIMER);
    loadConfig("serverConfig.json");
    resourceManager.addSearchDirectoryTree("./world");
    fileServer = std::make_unique<FileServer>(uint16_t(tcpPort + 1), "./world/");
    (void)fileServer->start();
    serverName = "mainserver";
    init();
    compileClientScript();

    tcpSocket = createTcpSocket();
    (void)setNonBlocking(tcpSocket);
    (void)bindAndListen(tcpSocket, uint16_t(tcpPort));

    udpSocket = createUdpSocket();
    if (bindUdpSocket(udpSocket, uint16_t(udpPort))) {
        printf("UDP listening on port: %i\n", int(udpPort));
        (void)setNonBlocking(udpSocket);
        udpBound = true;
    } else {
        printf("Unable to bind UDP to port: %i\n", int(udpPort));
    }
    printf("The server is listening on the following ports...\n");
    printf("TCP (main): %i\n", int(tcpPort));
    printf("TCP (File Server): %i\n", int(tcpPort + 1));
    printf("UDP: %i\n", int(udpPort));

    runScriptFile("serverscript.sgs");
    reportSchedule.start(SDL_GetTicks64());
}

int MorvaServer::run(int, char**)
{
    startUp();
    while (running)
        tick();
    return 0;
}

void MorvaServer::tick()
{
    const Clock::time_point tickStart = Clock::now();
    acceptConnections();
    servePendingConnections();
    admitAuthenticatedPlayers();
    update(delta);
    resumeScriptThreads();
    readDatagrams();
    deleteRemovedEntities();
    startReportIfDue();
    pace(tickStart);
}

void MorvaServer::acceptConnections()
{
    for (;;) {
        const SocketHandle socket = accept4(tcpSocket, nullptr, nullptr, SOCK_CLOEXEC);
        if (socket == InvalidSocket)
            return;
        if (pendingConnections.size() >= MaxPendingConnections) {
            closeSocket(socket);
            return;
        }
        printf("ACCEPTED\n");
        const int on = 1;
        setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        (void)setNonBlocking(socket);
        pendingConnections.push_back(std::make_unique<NetConnection>(socket));
    }
}

void MorvaServer::servePendingConnections()
{
    const PreLoginGreeting greeting { serverName, clientScriptCrc, compiledClientScript };
    for (auto it = pendingConnections.begin(); it != pendingConnections.end();) {
        NetConnection& connection = **it;
        if (nowSeconds() - connection.lastActivity() >= PendingSilenceSeconds || connection.isClosed()) {
            connection.close();
            it = pendingConnections.erase(it);
            continue;
        }
        connection.receive();
        connection.flush();
        ByteBuffer message;
        if (!connection.readPacket(message)) {
            ++it;
            continue;
        }
        PreLoginResult result = handlePreLoginMessage(connection, message, greeting);
        switch (result.step) {
        case PreLoginStep::Stay:
            ++it;
            break;
        case PreLoginStep::Closed:
            it = pendingConnections.erase(it);
            break;
        case PreLoginStep::LoginReceived:
            startLoginThread(authenticatedPlayers, config.accountServiceUrl,
                             LoginResult { std::move(*it), std::move(*result.login), false });
            it = pendingConnections.erase(it);
            break;
        }
    }
}

void MorvaServer::admitAuthenticatedPlayers()
{
    for (LoginResult& result : authenticatedPlayers.takeAll()) {
        if (!result.accepted) {
            result.connection->queuePacket(errorMessage("Authentication error"));
            result.connection->close();
            continue;
        }
        verifiedLogins.push_back(std::move(result));
    }
    for (auto it = verifiedLogins.begin(); it != verifiedLogins.end();) {
        NetConnection& connection = *it->connection;
        connection.receive();
        connection.flush(udpSocket);
        if (nowSeconds() - connection.lastActivity() > PendingSilenceSeconds || connection.isClosed()) {
            connection.close();
            it = verifiedLogins.erase(it);
        } else {
            ++it;
        }
    }
}

void MorvaServer::readDatagrams()
{
    if (!udpBound)
        return;
    for (;;) {
        sockaddr_storage sender {};
        socklen_t senderLength = sizeof sender;
        const ssize_t n = recvfrom(udpSocket, datagramBuffer.data(), datagramBuffer.size(), 0,
                                   reinterpret_cast<sockaddr*>(&sender), &senderLength);
        if (n < 0)
            return;
        const std::optional<DatagramHeader> header = readDatagramHeader(datagramBuffer.data(), size_t(n));
        if (!header)
            continue;
        AbstractLevelEntity* entity = findEntityByNetId(header->networkId);
        if (!entity || entity->getKind() != ENTITY_KIND_PLAYER)
            continue;
        // FIXME: once players join, accept the datagram only when header->key is the player's
        // UDP key and isSameHost(its connection's peer address, sender); then touch the connection
        // and hand the message after the header to handlePacket.
    }
}

void MorvaServer::startReportIfDue()
{
    if (!reportSchedule.takeDue(SDL_GetTicks64()))
        return;
    size_t playerCount = 0; // joined players; none can join yet
    std::thread([this, playerCount] {
        pthread_setname_np(pthread_self(), "updateServerThr");
        updateServerList(playerCount);
    }).detach();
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

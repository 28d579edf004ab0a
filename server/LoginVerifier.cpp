#include "server/LoginVerifier.h"

#include <pthread.h>
#include <thread>

#include "server/AccountService.h"

namespace Brivell {

void AuthenticatedQueue::push(LoginResult result)
{
    std::lock_guard lock(authenticatedLock);
    authenticatedPlayers.push_back(std::move(result));
}

std::vector<LoginResult> AuthenticatedQueue::takeAll()
{
    std::vector<LoginResult> batch;
    std::lock_guard lock(authenticatedLock);
    for (LoginResult& result : authenticatedPlayers)
        batch.push_back(std::move(result));
    authenticatedPlayers.clear();
    return batch;
}

void startLoginThread(AuthenticatedQueue& queue, const std::string& serviceUrl, LoginResult pending)
{
    std::thread([&queue, serviceUrl, pending = std::move(pending)]() mutable {
        pthread_setname_np(pthread_self(), "loginThread");
        pending.accepted = verifyToken(serviceUrl, pending.login.accountName, pending.login.token);
        queue.push(std::move(pending));
    }).detach();
}

} // namespace Brivell

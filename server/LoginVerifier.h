// Token checks run on short-lived login threads; every login comes back to the main loop,
// accepted or refused, through one locked queue. The threads touch no game state.
#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "server/NetConnection.h"
#include "server/PreLogin.h"

namespace Brivell {

struct LoginResult {
    std::unique_ptr<NetConnection> connection;
    LoginRequest login;
    bool accepted = false;
};

class AuthenticatedQueue {
public:
    void push(LoginResult result);
    // Everything queued so far, oldest first; the lock is not held while the caller handles them.
    [[nodiscard]] std::vector<LoginResult> takeAll();

private:
    std::mutex authenticatedLock;
    std::deque<LoginResult> authenticatedPlayers;
};

// Starts a detached "loginThread" that asks the account service and queues the verdict.
void startLoginThread(AuthenticatedQueue& queue, const std::string& serviceUrl, LoginResult pending);

} // namespace Brivell

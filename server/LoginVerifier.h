// Token checks run on a bounded set of worker threads; every login comes back to the main loop,
// accepted or refused, through one locked queue. The workers touch no game state.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "server/AddressLimits.h"
#include "server/NetConnection.h"
#include "server/PreLogin.h"

namespace Brivell {

struct LoginResult {
    std::unique_ptr<NetConnection> connection;
    LoginRequest login;
    bool accepted = false;
    std::string refusal; // why the token was not accepted, for the console; empty when said already
    AddressLimits::Slot slot; // the login's place among those its address may have waiting
};

class LoginVerifier {
public:
    // At most maxInFlight requests to the account service at base address serviceUrl at once.
    LoginVerifier(std::string serviceUrl, size_t maxInFlight);
    LoginVerifier(const LoginVerifier&) = delete;
    LoginVerifier& operator=(const LoginVerifier&) = delete;

    // Queues a login behind those already waiting. When no worker can be started and none
    // runs, it is refused at once; either way its verdict arrives through takeVerdicts.
    void submit(LoginResult pending);
    // Every verdict so far, in the order the checks finished; the lock is not held while the
    // caller handles them.
    [[nodiscard]] std::vector<LoginResult> takeVerdicts();

private:
    // Shared with the workers, which are detached and may outlive the verifier.
    struct State {
        std::string serviceUrl;
        size_t maxWorkers = 0;
        std::mutex lock;
        std::condition_variable wake;
        std::deque<LoginResult> waiting;
        std::deque<LoginResult> authenticatedPlayers;
        size_t workers = 0;
        size_t idleWorkers = 0;
    };
    static void work(const std::shared_ptr<State>& state);

    std::shared_ptr<State> state_;
};

} // namespace Brivell

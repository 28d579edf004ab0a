#include "server/LoginVerifier.h"

#include <cstdio>

#include "server/AccountService.h"
#include "server/StartThread.h"

namespace Brivell {

LoginVerifier::LoginVerifier(std::string serviceUrl, size_t maxInFlight)
    : state_(std::make_shared<State>())
{
    state_->serviceUrl = std::move(serviceUrl);
    state_->maxWorkers = std::max<size_t>(maxInFlight, 1);
}

void LoginVerifier::submit(LoginResult pending)
{
    State& state = *state_;
    std::unique_lock guard(state.lock);
    state.waiting.push_back(std::move(pending));
    if (state.idleWorkers >= state.waiting.size() || state.workers >= state.maxWorkers) {
        state.wake.notify_one();
        return;
    }
    ++state.workers;
    guard.unlock();
    if (startDetachedThread("loginThread", [state = state_] { work(state); }))
        return;
    guard.lock();
    --state.workers;
    if (state.workers > 0)
        return; // the running workers take it in turn
    printf("No thread to verify a login; refusing it\n");
    while (!state.waiting.empty()) {
        state.authenticatedPlayers.push_back(std::move(state.waiting.front()));
        state.waiting.pop_front();
    }
}

std::vector<LoginResult> LoginVerifier::takeVerdicts()
{
    std::vector<LoginResult> batch;
    std::lock_guard guard(state_->lock);
    for (LoginResult& result : state_->authenticatedPlayers)
        batch.push_back(std::move(result));
    state_->authenticatedPlayers.clear();
    return batch;
}

void LoginVerifier::work(const std::shared_ptr<State>& state)
{
    std::unique_lock guard(state->lock);
    for (;;) {
        ++state->idleWorkers;
        state->wake.wait(guard, [&] { return !state->waiting.empty(); });
        --state->idleWorkers;
        LoginResult login = std::move(state->waiting.front());
        state->waiting.pop_front();
        guard.unlock();
        TokenVerdict verdict = verifyToken(state->serviceUrl, login.login.accountName, login.login.token);
        login.accepted = verdict.accepted;
        login.refusal = std::move(verdict.refusal);
        guard.lock();
        state->authenticatedPlayers.push_back(std::move(login));
    }
}

} // namespace Brivell

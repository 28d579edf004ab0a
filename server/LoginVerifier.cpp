/*
 * Runs token checks on detached worker threads that share one locked State with the caller. submit
 * queues a check under its address and starts a worker only when idle ones cannot cover the
 * waiting checks and the cap allows. work takes checks through takeNext, verifies them outside the
 * lock and posts verdicts that takeVerdicts hands back. takeNext and finish bracket each check by
 * raising and lowering its address's running count, and an address's entry is dropped once nothing
 * of it waits or runs.
 */
#include "server/LoginVerifier.h"

#include <algorithm>

#include "core/Console.h"
#include "server/AccountService.h"
#include "server/StartThread.h"

namespace Brivell {

LoginVerifier::LoginVerifier(std::string serviceUrl, size_t maxInFlight)
    : state_(std::make_shared<State>())
{
    state_->serviceUrl = std::move(serviceUrl);
    // A cap of 0 becomes 1, so a worker can always be started.
    state_->maxWorkers = std::max<size_t>(maxInFlight, 1);
}

bool LoginVerifier::submit(TokenCheck check)
{
    State& state = *state_;
    std::unique_lock guard(state.lock);
    AddressChecks& own = state.byAddress[check.address];
    if (own.waiting.size() + own.running >= MaxChecksPerAddress)
        return false;
    if (own.waiting.empty())
        state.turns.push_back(check.address);
    own.waiting.push_back(std::move(check));
    ++state.waiting;
    // An idle worker for every waiting check (2 idle, 2 waiting), or no room for another worker:
    // one wake is enough and the check waits its turn.
    if (state.idleWorkers >= state.waiting || state.workers >= state.maxWorkers) {
        state.wake.notify_one();
        return true;
    }
    // Counted before the lock is released, so a concurrent submit sees this worker and does not
    // start another.
    ++state.workers;
    guard.unlock();
    if (startDetachedThread("loginThread", [state = state_] { work(state); }))
        return true;
    guard.lock();
    --state.workers;
    if (state.workers > 0)
        return true; // the running workers take it in turn
    consoleLine(ConsoleSource::nobody(), "No thread to verify a login; refusing it");
    // takeNext raises running and finish lowers it again, so each refused check leaves its
    // address's entry as a finished run would.
    while (state.waiting > 0) {
        const TokenCheck refused = state.takeNext();
        state.verdicts.push_back({refused.id, false, {}});
        state.finish(refused.address);
    }
    return true;
}

bool LoginVerifier::cancel(uint64_t id)
{
    State& state = *state_;
    std::lock_guard guard(state.lock);
    for (auto it = state.byAddress.begin(); it != state.byAddress.end(); ++it) {
        auto& waiting = it->second.waiting;
        const auto check
            = std::find_if(waiting.begin(), waiting.end(), [id](const TokenCheck& c) { return c.id == id; });
        if (check == waiting.end())
            continue;
        waiting.erase(check);
        --state.waiting;
        if (waiting.empty()) {
            // turns lists an address only while it has waiting checks; the entry itself stays
            // while one of its checks still runs.
            state.turns.erase(std::find(state.turns.begin(), state.turns.end(), it->first));
            if (it->second.running == 0)
                state.byAddress.erase(it);
        }
        return true;
    }
    return false;
}

std::vector<CheckVerdict> LoginVerifier::takeVerdicts()
{
    std::vector<CheckVerdict> batch;
    std::lock_guard guard(state_->lock);
    batch.swap(state_->verdicts);
    return batch;
}

TokenCheck LoginVerifier::State::takeNext()
{
    auto turn = std::find_if(
        turns.begin(), turns.end(), [this](const auto& address) { return byAddress[address].running == 0; });
    if (turn == turns.end())
        turn = turns.begin();
    const AddressLimits::Address address = *turn;
    turns.erase(turn);
    AddressChecks& own = byAddress[address];
    TokenCheck check = std::move(own.waiting.front());
    own.waiting.pop_front();
    ++own.running;
    --waiting;
    if (!own.waiting.empty())
        turns.push_back(address);
    return check;
}

void LoginVerifier::State::finish(const AddressLimits::Address& address)
{
    const auto own = byAddress.find(address);
    if (--own->second.running == 0 && own->second.waiting.empty())
        byAddress.erase(own);
}

void LoginVerifier::work(const std::shared_ptr<State>& state)
{
    std::unique_lock guard(state->lock);
    for (;;) {
        ++state->idleWorkers;
        state->wake.wait(guard, [&] { return state->waiting > 0; });
        --state->idleWorkers;
        const TokenCheck check = state->takeNext();
        // The lock is released during verification, so submit, cancel and takeVerdicts are not
        // held up by the account service.
        guard.unlock();
        const ConsoleCharge charge(check.console.get()); // a login's lines are its address's
        TokenVerdict verdict = verifyToken(state->serviceUrl, check.accountName, check.token);
        guard.lock();
        state->verdicts.push_back({check.id, verdict.accepted, std::move(verdict.refusal)});
        state->finish(check.address);
    }
}

} // namespace Brivell

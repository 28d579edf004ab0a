// Token checks run on a bounded set of worker threads; every verdict comes back to the main loop
// through one locked queue. The workers touch no game state, only the checks handed to them.
// Checks wait in one queue per address and are taken from the addresses in turn, so that the
// logins of a few busy addresses cannot keep everyone else's waiting behind theirs.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/Console.h"
#include "server/AddressLimits.h"

namespace Brivell {

struct TokenCheck {
    uint64_t id = 0; // the caller's, given back with the verdict
    AddressLimits::Address address; // as AddressLimits counts it
    std::string accountName;
    std::string token; // a credential: never printed
    std::shared_ptr<ConsoleShare> console; // what the check's lines are charged to
};

struct CheckVerdict {
    uint64_t id = 0;
    bool accepted = false;
    std::string refusal; // why the token was not accepted, for the console
};

class LoginVerifier {
public:
    // Checks of one address waiting or running at once.
    static constexpr size_t MaxChecksPerAddress = 2;

    // At most maxInFlight requests to the account service at base address serviceUrl at once.
    LoginVerifier(std::string serviceUrl, size_t maxInFlight);
    LoginVerifier(const LoginVerifier&) = delete;
    LoginVerifier& operator=(const LoginVerifier&) = delete;

    // Queues a check; false (nothing queued) when its address already has MaxChecksPerAddress
    // waiting or running. When no worker can be started and none runs, every waiting check is
    // refused at once; either way each verdict arrives through takeVerdicts.
    [[nodiscard]] bool submit(TokenCheck check);
    // Drops a check that has not started; true when it was still waiting, and then no verdict
    // comes for it. A running check cannot be stopped: its verdict comes.
    bool cancel(uint64_t id);
    // Every verdict so far, in the order the checks finished; the lock is not held while the
    // caller handles them.
    [[nodiscard]] std::vector<CheckVerdict> takeVerdicts();

private:
    struct AddressChecks {
        std::deque<TokenCheck> waiting;
        size_t running = 0;
    };
    // Shared with the workers, which are detached and may outlive the verifier.
    struct State {
        std::string serviceUrl;
        size_t maxWorkers = 0;
        std::mutex lock;
        std::condition_variable wake;
        std::map<AddressLimits::Address, AddressChecks> byAddress;
        // The addresses with waiting checks, each once, in the order of their turns.
        std::deque<AddressLimits::Address> turns;
        size_t waiting = 0;
        std::vector<CheckVerdict> verdicts;
        size_t workers = 0;
        size_t idleWorkers = 0;

        // The next check to run: from the first address in turn that has none running, else from
        // the first in turn. The lock is held and a check is waiting.
        TokenCheck takeNext();
        void finish(const AddressLimits::Address& address);
    };
    static void work(const std::shared_ptr<State>& state);

    std::shared_ptr<State> state_;
};

} // namespace Brivell

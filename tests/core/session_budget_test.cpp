// The descriptor budget: start-up raises the soft limit to the hard one, and a session is started only where
// it and the sessions still running fit under the limit with what each may come to hold.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include "descriptor_limit.h"
#include "rdp/engine_state.h"
#include "rdp/session_budget.h"

namespace {

// Puts the process's own limit back when the test is done.
struct KeptLimit {
    rlimit saved{};
    KeptLimit() { getrlimit(RLIMIT_NOFILE, &saved); }
    ~KeptLimit() { setrlimit(RLIMIT_NOFILE, &saved); }
    void soft(size_t value) {
        rlimit r = saved;
        r.rlim_cur = rlim_t(value);
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &r), 0);
    }
};

TEST(SessionBudget, StartUpRaisesTheSoftLimitToTheHardOne) {
    KeptLimit kept;
    if (kept.saved.rlim_max != RLIM_INFINITY && kept.saved.rlim_max <= 256)
        GTEST_SKIP() << "a hard limit too low to lower the soft one under";
    kept.soft(256);
    const auto raised = descriptor_limit::raise_soft_to_hard();
    EXPECT_EQ(raised.before.soft, 256u);
    EXPECT_EQ(raised.after.soft, raised.after.hard);
    EXPECT_GT(raised.after.soft, 256u);
    EXPECT_EQ(descriptor_limit::raise_soft_to_hard().after.soft, raised.after.soft)
        << "raising again changes nothing";
}

TEST(SessionBudget, ASessionStartsOnlyWhereItFitsBesideTheRunningOnes) {
    KeptLimit kept;
    rdp::EngineState engine;
    const size_t per = rdp::descriptors_per_session();
    EXPECT_GT(per, size_t(sysconf(_SC_NPROCESSORS_ONLN)))
        << "an H.264 surface's pool has a thread per processor";
    const size_t open = descriptor_limit::open_now();
    // Sessions still starting hold little yet; each counts with what it may come to hold.
    const struct {
        size_t running;
        size_t limit; // the soft limit, over what is open now
        bool fits;
    } cases[] = {
        {0, open + per, true},          {0, open + per - 1, false},      {2, open + 3 * per, true},
        {2, open + 3 * per - 1, false}, {5, open + 6 * per + 100, true}, {5, open + 2 * per, false},
    };
    for (const auto& c : cases) {
        {
            std::lock_guard lock(engine.INPUT_CHANNELS.mutex);
            engine.INPUT_CHANNELS.senders.clear();
            for (uint32_t tab = 1; tab <= c.running; ++tab)
                engine.INPUT_CHANNELS.senders[tab] = std::make_shared<rdp::InputQueue>();
        }
        if (c.running == 0)
            engine.descriptors_without_sessions.store(0); // learnt afresh
        kept.soft(c.limit);
        const auto room = rdp::room_for_session(engine);
        EXPECT_EQ(room.fits, c.fits) << c.running << " running, limit " << c.limit << ", committed "
                                     << room.committed << ", per session " << room.per_session;
        EXPECT_EQ(room.limit, c.limit);
    }
}

} // namespace

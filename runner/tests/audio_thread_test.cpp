#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <stdexcept>
#include <vector>

#include "runner/audio_thread.h"
#include "runner/locale_snapshot.h"

namespace qr = quarnel::runner;

TEST(AudioThread, TasksExceptionsAndDenormals) {
    qr::CallRecord main_record, audio_record;
    qr::AudioThread audio(main_record, audio_record);
    EXPECT_FALSE(audio.started());
    DWORD id1 = 0, id2 = 0;
    bool first = false, second = true;
    audio.run([&] {
        id1 = GetCurrentThreadId();
        first = audio.set_flush_denormals(false);
        second = audio.set_flush_denormals(false);
    });
    EXPECT_TRUE(audio.started());
    EXPECT_TRUE(first);
    EXPECT_FALSE(second);
    audio.run([&] { id2 = GetCurrentThreadId(); });
    EXPECT_EQ(id1, id2);
    EXPECT_NE(id1, GetCurrentThreadId());
    // An exception of a task comes back to the caller's thread.
    EXPECT_THROW(audio.run([] { throw std::runtime_error("boom"); }), std::runtime_error);
    bool task_done = false;
    try {
        audio.run_during([&] { Sleep(50); task_done = true; }, [] { throw std::logic_error("action"); });
        FAIL();
    } catch (const std::logic_error&) {
        EXPECT_TRUE(task_done);
    }
    bool pro = false, again = false;
    audio.run([&] {
        pro = audio.enter_pro_audio();
        again = audio.enter_pro_audio();
        audio.leave_pro_audio();
    });
    // Wine's avrt answers with a dummy handle that no scheduler stands behind:
    // the thread is not called a Pro Audio thread there. Either way the
    // second call agrees.
    EXPECT_EQ(pro, again);
    if (GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr) EXPECT_FALSE(pro);
    std::uint64_t late = 0;
    audio.run([&] {
        const std::uint64_t deadline = qr::steady_now_ns() + 5000000;
        audio.sleep_until(deadline);
        late = qr::steady_now_ns() - deadline;
    });
    // Wakes near its deadline; the bound leaves room for a busy machine's
    // scheduling, so only a sleep that overshoots by far fails.
    EXPECT_LT(late, 250000000u);
}

// Tasks handed over back to back, after the audio thread has gone to sleep,
// and lasting past the caller's own short wait: every one runs once, in
// order, on the audio thread, and its end is seen (a lost wake-up hangs).
TEST(AudioThread, EveryHandOverPassesWhateverTheTiming) {
    qr::CallRecord main_record, audio_record;
    qr::AudioThread audio(main_record, audio_record);
    std::vector<int> ran;
    DWORD audio_id = 0;
    bool one_thread = true;
    for (int i = 0; i < 120; ++i) {
        if (i % 3 == 1) Sleep(2);  // the audio thread has blocked meanwhile
        const std::function<void()> task = [&, i] {
            if (audio_id == 0) audio_id = GetCurrentThreadId();
            one_thread = one_thread && audio_id == GetCurrentThreadId();
            if (i % 4 == 2) Sleep(2);  // the caller blocks too
            ran.push_back(i);
        };
        if (i % 5 == 3)
            audio.run_during(task, [] {});
        else
            audio.run(task);
        ASSERT_EQ(ran.size(), static_cast<std::size_t>(i + 1));
        EXPECT_EQ(ran.back(), i);
    }
    EXPECT_TRUE(one_thread);
    EXPECT_NE(audio_id, GetCurrentThreadId());
}

TEST(LocaleSnapshot, OwnRuntime) {
    const auto s = qr::take_locale_snapshot();
    EXPECT_TRUE(s.taken);
    EXPECT_EQ(s.crt_locale, "C");
    EXPECT_NE(s.thread_locale, 0u);
}

#include "core/protocol/identifiers.h"
#include "runner/crash_writer.h"

TEST(CrashWriter, MissingMappingFailsWithTheSystemCode) {
    qr::CallRecord record;
    std::string error;
    const auto names = quarnel::core::protocol::runner_channel_names("00000000000000000000000000000abc");
    EXPECT_FALSE(qr::install_crash_record(names, record, error));
    EXPECT_EQ(error, "落ちたときの記録の場所を開けない（番号 2）");
}

#pragma once

// An exec client for tests: it records every state change and every
// session report, and accepts every host key.

#include "ruxapilib/reruvu/SshExecClient.h"
#include "ruxapilib/reruvu/nocrtlib/RefPtr.h"
#include "ruxapilib/reruvu/nocrtlib/ThreadObject.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <iterator>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <unistd.h>

namespace ExecTest {

class RecordingClient : public SshExecClient
{
public:
    RecordingClient() : SshExecClient("ExecTest") {}

    using SshExecClient::ClientLock;

    // "OLD -> NEW" for every change so far.
    std::vector<std::string> Changes() const
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_changes;
    }
    std::vector<std::string> Reports() const
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_reports;
    }
    void ClearRecords()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_changes.clear();
        m_reports.clear();
    }

    std::vector<std::string> Traces() const
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_traces;
    }

    // Set before the session starts.
    bool acceptHostKeys = true;

protected:
    void TraceOutput(const std::string& text) override
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_traces.push_back(text);
    }
    void OnStateChange(std::int32_t oldState, std::int32_t newState) override
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_changes.push_back(StateName(oldState) + " -> " + StateName(newState));
    }
    void OnSessionTerminated(const std::string& text) override
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_reports.push_back(text);
    }
    void OnFatalError(const std::string& text) override
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_reports.push_back("fatal: " + text);
    }
    bool VerifyHostKey(const CryptoPP::SecByteBlock&, const std::string&, bool) override { return acceptHostKeys; }
    void OnExecStarted(RefPtr<SshExecRequest>) override {}

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_changes;
    std::vector<std::string> m_reports;
    std::vector<std::string> m_traces;
};

using Client = RefPtr<ThreadFinal<RecordingClient>>;

inline Client MakeClient()
{
    return Client(new ThreadFinal<RecordingClient>());
}

inline RefPtr<SshExecRequest> MakeRequest(const std::string& command)
{
    RefPtr<SshExecRequest> request(new SshExecRequest());
    request->command = command;
    return request;
}

// Polls the condition every few milliseconds; false when it stayed false.
inline bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = 10000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

inline std::string FailureOf(const RefPtr<SshExecRequest>& request)
{
    CriticalSectionLock lock(request->lock);
    return request->failed ? request->failureText : "(not failed)";
}

// Entries of a /proc/self directory: the process's threads by ID, its
// descriptors by number and what they refer to (a number used again for
// something else is another descriptor).
inline std::set<std::string> Entries(const std::string& directory)
{
    std::set<std::string> entries;
    if (DIR* dir = opendir(directory.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            if (entry->d_name[0] == '.')
                continue;
            char target[4096] = {};
            const ssize_t length =
                readlink((directory + "/" + entry->d_name).c_str(), target, sizeof target - 1);
            entries.insert(std::string(entry->d_name) + (length > 0 ? " -> " + std::string(target) : ""));
        }
        closedir(dir);
    }
    return entries;
}

// The process's threads and descriptors when it is made; Restored() tells
// whether every one that came since is gone again. Threads and descriptors
// that were there before do not count, even when they end meanwhile (what
// an earlier test of the process left winding down).
class Resources
{
public:
    Resources() : m_before(FirstSnapshot()) {}

    ::testing::AssertionResult Restored() const
    {
        std::set<std::string> added;
        const bool back = WaitUntil([&] {
            added.clear();
            const std::set<std::string> now = Snapshot();
            std::set_difference(now.begin(), now.end(), m_before.begin(), m_before.end(),
                                std::inserter(added, added.end()));
            return added.empty();
        });
        if (back)
            return ::testing::AssertionSuccess();
        ::testing::AssertionResult failure = ::testing::AssertionFailure();
        failure << "still there:";
        for (const std::string& entry : added)
            failure << " " << entry;
        return failure;
    }

private:
    // A sanitizer run-time starts a helper thread of its own with the first
    // thread of the process: one thread run and joined first starts it.
    static std::set<std::string> FirstSnapshot()
    {
        std::thread([] {}).join();
        return Snapshot();
    }

    static std::set<std::string> Snapshot()
    {
        std::set<std::string> all;
        for (const char* kind : {"task", "fd"})
            for (const std::string& entry : Entries(std::string("/proc/self/") + kind))
                all.insert(std::string(kind) + " " + entry);
        return all;
    }

    std::set<std::string> m_before;
};

}  // namespace ExecTest

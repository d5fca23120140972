#pragma once

// An exec client for tests: it records every state change and every
// session report, and accepts every host key.

#include "ruxapilib/reruvu/SshExecClient.h"
#include "ruxapilib/reruvu/nocrtlib/RefPtr.h"
#include "ruxapilib/reruvu/nocrtlib/ThreadObject.h"

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>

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

// Entries of a /proc/self directory: the process's threads or descriptors.
inline int CountEntries(const char* directory)
{
    int count = 0;
    if (DIR* dir = opendir(directory)) {
        while (const dirent* entry = readdir(dir))
            count += entry->d_name[0] != '.';
        closedir(dir);
    }
    return count;
}

// The process's thread count before a test starts threads of its own. A
// sanitizer runtime starts a helper thread of its own with the first thread
// of the process; one thread run and joined first keeps it out of the
// comparison.
inline int ThreadBaseline()
{
    std::thread([] {}).join();
    return CountEntries("/proc/self/task");
}

}  // namespace ExecTest

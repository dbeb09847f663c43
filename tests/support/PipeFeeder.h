#pragma once

#include <QAudioDevice>
#include <QFile>
#include <QMediaDevices>
#include <QString>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <fcntl.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tevra::test {

// Tests of real sound: skipped where the headless session's test microphone is missing (no
// session, or no sound devices); `fifo` is the pipe behind that microphone.
class MicrophoneTest : public ::testing::Test {
protected:
    void SetUp() override {
        fifo = qEnvironmentVariable("TEVRA_TEST_MIC_FIFO");
        if (fifo.isEmpty() || QMediaDevices::audioInputs().isEmpty() ||
            QMediaDevices::audioOutputs().isEmpty())
            GTEST_SKIP() << "No sound server with the test input: run inside scripts/headless-session with "
                            "PulseAudio installed (scripts/setup).";
        ASSERT_EQ(QMediaDevices::defaultAudioInput().id(), QByteArray("mic"));
    }

    QString fifo;
};

// Writes samples into the headless session's microphone pipe at the pace of real time,
// in 50 ms blocks, from its own thread.
class PipeFeeder {
public:
    PipeFeeder(const QString& fifo, std::vector<int16_t> samples) : samples_(std::move(samples)) {
        fd_ = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
        if (fd_ >= 0)
            ::fcntl(fd_, F_SETFL, 0);
        thread_ = std::thread([this] { run(); });
    }
    ~PipeFeeder() {
        stop_ = true;
        thread_.join();
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool opened() const { return fd_ >= 0; }
    bool done() const { return done_.load(); }

private:
    void run() {
        const size_t block = 800;
        auto next = std::chrono::steady_clock::now();
        for (size_t at = 0; fd_ >= 0 && at < samples_.size() && !stop_; at += block) {
            const size_t n = std::min(block, samples_.size() - at);
            if (::write(fd_, samples_.data() + at, n * 2) < 0)
                break;
            next += std::chrono::milliseconds(50);
            std::this_thread::sleep_until(next);
        }
        done_ = true;
    }

    std::vector<int16_t> samples_;
    int fd_ = -1;
    std::atomic_bool stop_{false};
    std::atomic_bool done_{false};
    std::thread thread_;
};

} // namespace tevra::test

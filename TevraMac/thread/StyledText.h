#pragma once

#include "LinkTarget.h"

#include <QString>
#include <QStringView>

#include <memory>
#include <span>
#include <vector>

namespace tevra {

// A text with runs of inline attributes: what the markdown views draw. The runs cover the
// text in order and adjacent runs always differ in their attributes. Immutable: copies
// share one block of memory holding the runs and the characters, so a cached styled text
// is handed out without copying it, to any thread.
class StyledText {
public:
    enum Flag : unsigned {
        emphasized = 1u << 0,
        stronglyEmphasized = 1u << 1,
        code = 1u << 2,
        strikethrough = 1u << 3,
    };

    enum class Font : quint8 { body, monospacedBody };

    struct Attributes {
        unsigned flags = 0; // the inline presentation of the source
        Font font = Font::body;
        double secondaryBackgroundOpacity = 0; // 0: no background
        LinkTarget link;                       // with the link's title, if it has one
        bool operator==(const Attributes& other) const {
            return flags == other.flags && font == other.font &&
                   secondaryBackgroundOpacity == other.secondaryBackgroundOpacity && link == other.link &&
                   link.title() == other.link.title();
        }
    };

    struct Run {
        qsizetype start = 0;
        qsizetype length = 0;
        Attributes attributes;
        bool operator==(const Run&) const = default;
    };

    // Characters are written over storage sized up front: growing it need not zero them.
    template <typename T> struct UninitializedAllocator : std::allocator<T> {
        template <typename U> struct rebind { using other = UninitializedAllocator<U>; };
        UninitializedAllocator() = default;
        template <typename U> UninitializedAllocator(const UninitializedAllocator<U>&) noexcept {}
        template <typename U> void construct(U* p) noexcept { ::new (static_cast<void*>(p)) U; }
        template <typename U, typename... Args> void construct(U* p, Args&&... args) {
            ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
        }
    };
    using Characters = std::vector<char16_t, UninitializedAllocator<char16_t>>;

    // A styled text being made: runs are appended, merging with the last one where the
    // attributes are the same. Kept and reused for many texts, so making one allocates
    // nothing once its storage has grown.
    class Builder {
    public:
        void clear() {
            m_text.clear();
            m_runs.clear();
        }
        void append(QStringView text, const Attributes& attributes);
        // Text in the attributes of the last run, which must exist.
        void appendToLastRun(QStringView text) {
            m_runs.back().length += text.size();
            m_text.insert(m_text.end(), text.utf16(), text.utf16() + text.size());
        }
        QStringView text() const { return QStringView(m_text.data(), qsizetype(m_text.size())); }
        Characters& characters() { return m_text; }
        std::vector<Run>& runs() { return m_runs; }
        const std::vector<Run>& runs() const { return m_runs; }
        // The text made so far; the builder is left empty.
        StyledText take();
        // Gives back storage that one long text made grow.
        void release();

    private:
        Characters m_text;
        std::vector<Run> m_runs;
    };

    StyledText() = default;
    explicit StyledText(QStringView plain);
    // Runs as built elsewhere: they must cover the text in order, adjacent ones differing.
    StyledText(QStringView text, std::span<const Run> runs);
    // A text of `size` characters and `runCount` runs written straight into its own block:
    // `write(characters, runs)` fills the characters and constructs every run in place.
    template <typename Write> static StyledText inPlace(qsizetype size, qsizetype runCount, Write&& write) {
        StyledText result;
        if (size == 0 && runCount == 0)
            return result;
        result.d = allocate(size, runCount);
        write(charactersOf(result.d), runsOf(result.d));
        return result;
    }
    StyledText(const StyledText& other) noexcept : d(other.d) { retain(); }
    StyledText(StyledText&& other) noexcept : d(std::exchange(other.d, nullptr)) {}
    StyledText& operator=(const StyledText& other) noexcept {
        StyledText copy(other);
        std::swap(d, copy.d);
        return *this;
    }
    StyledText& operator=(StyledText&& other) noexcept {
        std::swap(d, other.d);
        return *this;
    }
    ~StyledText() { releaseData(); }

    QStringView text() const { return d ? QStringView(characters(), d->size) : QStringView(); }
    std::span<const Run> runs() const {
        return d ? std::span<const Run>(runsOf(d), size_t(d->runCount)) : std::span<const Run>();
    }
    bool isEmpty() const { return !d || d->size == 0; }
    // About how much memory it holds, in UTF-16 code units.
    qsizetype footprint() const;

    bool operator==(const StyledText& other) const;

private:
    struct Data {
        QAtomicInt ref;
        qsizetype size;
        qsizetype runCount;
    };
    // One block: the header, the characters, then the runs (aligned), so that the characters
    // can be written before the runs are known.
    static constexpr size_t runsOffset(qsizetype size) {
        return (sizeof(Data) + size_t(size) * sizeof(char16_t) + alignof(Run) - 1) & ~(alignof(Run) - 1);
    }
    static char16_t* charactersOf(Data* data) { return reinterpret_cast<char16_t*>(data + 1); }
    static Run* runsOf(Data* data) {
        return reinterpret_cast<Run*>(reinterpret_cast<char*>(data) + runsOffset(data->size));
    }
    const char16_t* characters() const { return charactersOf(d); }
    // Storage for `size` characters and `runCount` runs, the runs not yet made.
    static Data* allocate(qsizetype size, qsizetype runCount);
    void retain() {
        if (d)
            d->ref.ref();
    }
    void releaseData();

    Data* d = nullptr;
};

} // namespace tevra

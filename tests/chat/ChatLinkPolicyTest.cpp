/*
 * Checks how a link in a chat is judged, acted on and compared with its label. A verdict says
 * whether a URL is opened, revealed as a file or refused; handling a link carries that out through
 * an opener and reports the outcome. The tests pass an opener that records URLs, so they can see
 * what would have reached the system as well as the result. Mail links are cut down to certain
 * fields before they are opened. The last two tests are about labels: first which host a label
 * names, then whether the link leads to another one.
 */
#include "ChatLinkPolicy.h"

#include <QDir>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace tevra;

namespace {

using Verdict = ChatLinkPolicy::Verdict;
using Result = ChatLinkPolicy::OpenResult;

// Stands in for the desktop and keeps the URLs in call order. Two lists tell opening from
// revealing, and a URL in neither shows that the opener was not asked.
class RecordingOpener : public ChatLinkPolicy::Opener {
public:
    void openExternally(const QUrl& url) override { opened.append(url); }
    void revealFile(const QUrl& file) override { revealed.append(file); }
    QList<QUrl> opened;
    QList<QUrl> revealed;
};

// The scheme decides first, whatever its case, then the parts it needs: a web link without a host
// and a file link without a path are refused. A file path is cleaned before it is revealed, so
// /tmp/a/../b/./c.txt becomes /tmp/b/c.txt. A relative path has no scheme and is refused too.
TEST(ChatLinkPolicy, Verdicts) {
    const struct {
        const char* url;
        Verdict expected;
    } cases[] = {
        {"HTTPS://Example.com/a", Verdict::open()},
        {"http://example.com", Verdict::open()},
        {"http:///path-only", Verdict::refuse()},
        {"mailto:someone@example.com?subject=x", Verdict::open()},
        {"mailto:", Verdict::open()},
        {"file:///tmp/a/../b/./c.txt", Verdict::reveal(QUrl("file:///tmp/b/c.txt"))},
        {"file://", Verdict::refuse()},
        {"ftp://example.com/f", Verdict::refuse()},
        {"tel:+123", Verdict::refuse()},
        {"data:text/plain,hi", Verdict::refuse()},
        {"vscode://open", Verdict::refuse()},
        {"relative/path.md", Verdict::refuse()},
        {"", Verdict::refuse()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ChatLinkPolicy::verdict(QUrl(c.url)), c.expected) << c.url;
}

TEST(ChatLinkPolicy, HandleOpensRevealsOrDiscards) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString existing = dir.filePath("notes.txt");
    // An empty file is enough: what counts below is whether the path exists.
    QFile file(existing);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    RecordingOpener opener;
    EXPECT_EQ(ChatLinkPolicy::handle(QUrl("https://example.com"), opener), Result::systemAction);
    EXPECT_EQ(ChatLinkPolicy::handle(QUrl("tel:+1"), opener), Result::discarded);
    EXPECT_EQ(ChatLinkPolicy::handle(QUrl("file://"), opener), Result::discarded);
    // A file that exists is revealed in standardised form; a missing one is still handled.
    const QUrl dotted = QUrl::fromLocalFile(dir.path() + "/sub/../notes.txt");
    // No "sub" directory is created, so the dots have to be resolved in the path's text before the
    // file is looked for: sub/../notes.txt becomes notes.txt.
    EXPECT_EQ(ChatLinkPolicy::handle(dotted, opener), Result::handled);
    EXPECT_EQ(ChatLinkPolicy::handle(QUrl::fromLocalFile(dir.filePath("missing")), opener), Result::handled);

    // These lists hold one URL each after five calls: the two discarded links and the missing file
    // did not get to the opener, although the missing file counted as handled.
    EXPECT_EQ(opener.opened, QList<QUrl>{QUrl("https://example.com")});
    EXPECT_EQ(opener.revealed, QList<QUrl>{QUrl::fromLocalFile(existing)});
}

// Some mail clients attach local files named in a mail link's query: an agent's link
// must reach the mail client with its recipients, subject and body only.
TEST(ChatLinkPolicy, MailLinksOpenWithRecipientsSubjectAndBodyOnly) {
    RecordingOpener opener;
    // The literals join into one link, with the bcc address running across the last join. Subject,
    // body and cc are to survive; the two attachment keys, in different case and encoding, the
    // extra header, bcc and the fragment are to go.
    const QUrl risky("mailto:a@example.com,b@example.com?subject=Hi%20there&attach=/home/u/.ssh/id_ed25519"
                     "&body=line%0Aone&Attachment=%2Fetc%2Fpasswd&cc=c@example.com&X-Header=1&bcc=hidden@"
                     "example.com#frag");
    EXPECT_EQ(ChatLinkPolicy::handle(risky, opener), Result::systemAction);
    // first() needs a list that is not empty, so the test stops here if nothing was opened.
    ASSERT_EQ(opener.opened.size(), 1);
    const QUrl sent = opener.opened.first();
    EXPECT_EQ(sent.scheme(), "mailto");
    EXPECT_EQ(sent.path(), "a@example.com,b@example.com");
    EXPECT_FALSE(sent.hasFragment());
    const QUrlQuery query(sent);
    // Full decoding is asked for so that %0A in the body compares as a real line break.
    EXPECT_EQ(query.queryItemValue("subject", QUrl::FullyDecoded), "Hi there");
    EXPECT_EQ(query.queryItemValue("body", QUrl::FullyDecoded), "line\none");
    EXPECT_EQ(query.queryItemValue("cc"), "c@example.com");
    // Ignoring case covers both "attach" and "Attachment" with one check.
    EXPECT_FALSE(sent.toString().contains("attach", Qt::CaseInsensitive));
    EXPECT_FALSE(sent.toString().contains("passwd"));
    EXPECT_FALSE(sent.toString().contains("X-Header"));
    EXPECT_FALSE(sent.toString().contains("hidden@")) << "no hidden recipient";

    // A link with nothing to remove comes back equal to itself.
    EXPECT_EQ(ChatLinkPolicy::safeMailto(QUrl("mailto:a@example.com")), QUrl("mailto:a@example.com"));
}

// A label names a host when, once trimmed and freed of scheme, user and path, it is a dotted name
// with a plausible ending. Numbers, single words and labels with a blank inside name nothing.
// Endings such as md and py are country domains as well, but a label like README.md is taken for a
// file name. "example.co2" fails on the digit in its ending.
TEST(ChatLinkPolicy, HostNamedByLabel) {
    const struct {
        const char* label;
        const char* host; // nullptr: names nothing
    } cases[] = {
        {"GitHub.COM", "github.com"},
        {"github.com/user/repo", "github.com"},
        {"https://Docs.Example.org/x?y", "docs.example.org"},
        {"HTTP://a.example.net", "a.example.net"},
        {"user@mail.example.com", "mail.example.com"},
        {"  \n example.com \t", "example.com"},
        {"www.example.com", "www.example.com"},
        {"münchen.de", "münchen.de"},
        // An ideographic full stop is a dot to the URL parser.
        {"example\u3002com", "example.com"},
        {"localhost", nullptr},
        {"1.2.3", nullptr},
        {"192.168.1.10", nullptr},
        {"README.md", nullptr},
        {"notes.txt", nullptr},
        {"setup.py", nullptr},
        {"example.c", nullptr},
        {"example.co2", nullptr},
        {"click here", nullptr},
        {"example .com", nullptr},
        {"", nullptr},
        {"   ", nullptr},
    };
    for (const auto& c : cases) {
        const auto named = ChatLinkPolicy::hostNamed(QString::fromUtf8(c.label));
        if (c.host) {
            // A fatal check, because the next line dereferences the result; it ends the test, so
            // later rows are not tried.
            ASSERT_TRUE(named) << c.label;
            EXPECT_EQ(*named, QString::fromUtf8(c.host)) << c.label;
        } else {
            EXPECT_FALSE(named) << c.label << " named " << named.value_or("").toStdString();
        }
    }
}

TEST(ChatLinkPolicy, DeceptiveTargets) {
    const struct {
        const char* label;
        const char* link;
        const char* target; // nullptr: honest or not judged
    } cases[] = {
        {"www.github.com", "https://github.com/x", nullptr},
        {"github.com", "https://www.github.com", nullptr},
        {"GitHub.com", "https://GITHUB.com", nullptr},
        {"github.com", "https://evil.example/login", "evil.example"},
        {"paypal.com", "http://WWW.Phish.io", "www.phish.io"},
        {"docs for github.com", "https://evil.example", nullptr},
        {"README.md", "https://evil.example", nullptr},
        {"127.0.0.1", "https://evil.example", nullptr},
        {"localhost", "https://evil.example", nullptr},
        {"github.com", "mailto:x@evil.example", nullptr},
        {"github.com", "file:///etc/passwd", nullptr},
        {"github.com", "https:///nohost", nullptr},
    };
    for (const auto& c : cases) {
        const auto target = ChatLinkPolicy::deceptiveTarget(QString::fromUtf8(c.label), QUrl(c.link));
        if (c.target) {
            ASSERT_TRUE(target) << c.label << " " << c.link;
            EXPECT_EQ(*target, QString::fromUtf8(c.target));
        } else {
            EXPECT_FALSE(target) << c.label << " " << c.link;
        }
    }
}

} // namespace

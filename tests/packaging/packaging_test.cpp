// SPDX-License-Identifier: GPL-3.0-or-later
#include "velmar_version.h"

#include <QColor>
#include <QDate>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Checks what users receive from a build: the installed tree, and the release texts kept in the
// source tree. Tests on the Install fixture each get their own freshly installed prefix and
// compare its files, menu entries, metadata and icons with the tables here. The release and nginx
// tests read the source directory instead and install nothing. Outside programs run through
// RunTool, which turns any failure into a nonzero exit code plus text to print.
const QString BuildDir = QStringLiteral(VELMAR_BUILD_DIR);
// Both the expected file list and the bitmap test loop over these, so a size added here must also
// be installed.
const int IconSides[] = {16, 22, 24, 32, 48, 64, 128, 256};
// Each installed in games/ with its manual page.
const char* const Programs[] = {"Velmar_Bot", "Velmar_Client", "Velmar_Server", "Velmar_Table",
                                "Velmar_Web"};

struct Ran
{
    // Stays distinct from success: -1 stands for a run that gave no exit code of its own.
    int exitCode = -1;
    QString output; // standard output and error together
};

// Blocks until the program ends. Output is read only after that, and the channels are merged so
// that a failed assertion can print errors and normal output together.
Ran RunTool(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // False when the program could not start as well as when two minutes pass, so a missing tool
    // shows up as -1 with its name and the reason. A process still running is killed when QProcess
    // is destroyed.
    if (!process.waitForFinished(120000))
        return {-1, program + QStringLiteral(": ") + process.errorString()};
    const QString output = QString::fromLocal8Bit(process.readAll());
    // After a crash exitCode() means nothing, so only a normal exit passes its code on.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, output};
}

// What an installation holds, relative to its prefix.
QStringList InstalledFiles()
{
    QStringList files = {
        "lib/systemd/system/velmar-server.service",
        "lib/systemd/system/velmar-web.service",
        "share/applications/org.velmar.Bot.desktop",
        "share/applications/org.velmar.Client.desktop",
        "share/applications/org.velmar.Server.desktop",
        "share/icons/hicolor/scalable/apps/velmar.svg",
        "share/metainfo/org.velmar.Client.metainfo.xml",
        "share/metainfo/org.velmar.Server.metainfo.xml",
    };
    // Both places of %1 take the same number: 16 gives hicolor/16x16.
    for (int side : IconSides)
        files << QStringLiteral("share/icons/hicolor/%1x%1/apps/velmar.png").arg(side);
    for (const char* program : Programs)
        files << QStringLiteral("games/%1").arg(QLatin1String(program))
              << QStringLiteral("share/man/man6/%1.6").arg(QLatin1String(program));
    // Sorted like the result of FilesBelow, since the two lists are compared element by element.
    files.sort();
    return files;
}

// Returns paths relative to root, such as games/Velmar_Bot, so that the scratch directory's random
// name drops out. Directories themselves are not listed.
QStringList FilesBelow(const QString& root)
{
    QStringList files;
    QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(root).relativeFilePath(it.next());
    files.sort();
    return files;
}

// The key=value lines of a desktop entry's one group.
QMap<QString, QString> DesktopEntry(const QString& path)
{
    QFile file(path);
    // EXPECT, because ASSERT returns without a value and cannot be used in a function that returns
    // one. After a failed open the map is simply empty.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text)) << qPrintable(path);
    QMap<QString, QString> entry;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        // Splits at the first equals sign, so later ones stay in the value. Blank lines and the
        // group header have none and are skipped.
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals > 0)
            entry[line.left(equals)] = line.mid(equals + 1);
    }
    return entry;
}

// The build installed into a scratch prefix, as `cmake --install` does it.
class Install : public ::testing::Test
{
protected:
    // Runs before each test of the fixture. A failed ASSERT here keeps the test's body from
    // running on a missing or partial installation.
    void SetUp() override
    {
        ASSERT_TRUE(prefix.isValid());
        const Ran install =
            RunTool(QStringLiteral(VELMAR_CMAKE), {QStringLiteral("--install"), BuildDir,
                                                   QStringLiteral("--prefix"), prefix.path()});
        ASSERT_EQ(install.exitCode, 0) << qPrintable(install.output);
    }
    QString Path(const QString& file) const { return prefix.filePath(file); }

    // Owned by the fixture object, so the directory and all that was installed in it go away after
    // each test.
    QTemporaryDir prefix;
};

TEST_F(Install, PutsTheProgramsMenuEntriesIconsAndMetadataInTheirPlaces)
{
    // Equality works both ways: a file that is missing fails, and so does a new one that
    // InstalledFiles does not name.
    EXPECT_EQ(FilesBelow(prefix.path()), InstalledFiles());
    for (const char* program : Programs)
        EXPECT_TRUE(
            QFileInfo(Path(QStringLiteral("games/") + QLatin1String(program))).isExecutable())
            << program;
}

// One row for each menu entry. exec is the whole command with its arguments, and window can differ
// from it: the Bot entry runs Velmar_Bot but expects Velmar_Client's window.
struct EntryCase
{
    const char* file;
    const char* name;
    const char* exec;
    const char* window; // the program whose window shows
};

TEST_F(Install, MenuEntriesAreValidBoardGamesThatStartTheInstalledPrograms)
{
    const EntryCase entries[] = {
        {"share/applications/org.velmar.Client.desktop", "Velmar", "Velmar_Client",
         "Velmar_Client"},
        {"share/applications/org.velmar.Server.desktop", "Velmar Server", "Velmar_Server",
         "Velmar_Server"},
        {"share/applications/org.velmar.Bot.desktop", "Velmar: Play against the computer",
         "Velmar_Bot --solo", "Velmar_Client"},
    };
    for (const EntryCase& expected : entries) {
        SCOPED_TRACE(expected.file);
        // Silent: not even a hint.
        const Ran check = RunTool(QStringLiteral("desktop-file-validate"), {Path(expected.file)});
        EXPECT_EQ(check.exitCode, 0);
        // An empty and a null QString compare equal, so this holds exactly when the tool printed
        // nothing.
        EXPECT_EQ(check.output, QString());
        // Not const, because operator[] inserts an empty string for a key that is absent. A
        // missing key then fails its comparison below.
        auto entry = DesktopEntry(Path(expected.file));
        EXPECT_EQ(entry["Name"], expected.name);
        EXPECT_EQ(entry["Exec"], expected.exec);
        // X11 desktops match a running window to its entry by the class Qt gives it.
        EXPECT_EQ(entry["StartupWMClass"], expected.window);
        EXPECT_EQ(entry["Categories"], QStringLiteral("Game;BoardGame;"));
        EXPECT_EQ(entry["Icon"], QStringLiteral("velmar"));
        EXPECT_FALSE(entry["Comment"].isEmpty());
        // Cuts the arguments off first: "Velmar_Bot --solo" is looked up as games/Velmar_Bot.
        EXPECT_TRUE(QFileInfo(Path(QStringLiteral("games/") + entry["Exec"].section(u' ', 0, 0)))
                        .isExecutable());
    }
}

TEST_F(Install, AppStreamMetadataIsValidAndMatchesTheMenuEntries)
{
    // The tree check also finds each component's desktop entry; --strict fails on any warning.
    const Ran check = RunTool(QStringLiteral("appstreamcli"),
                              {QStringLiteral("validate-tree"), QStringLiteral("--no-net"),
                               QStringLiteral("--strict"), prefix.path()});
    EXPECT_EQ(check.exitCode, 0) << qPrintable(check.output);
    for (const char* app : {"org.velmar.Client", "org.velmar.Server"}) {
        QFile metainfo(Path(QStringLiteral("share/metainfo/%1.metainfo.xml").arg(app)));
        ASSERT_TRUE(metainfo.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(metainfo.readAll());
        // The closing quote is part of the search, so version 1.2 is not found in 1.20. The macro
        // must be a string literal for the pieces to join.
        EXPECT_TRUE(text.contains(QStringLiteral("<release version=\"" VELMAR_VERSION "\"")))
            << app;
    }
}

TEST_F(Install, IconBitmapsAreTheFaceAtEachSize)
{
    for (int side : IconSides) {
        SCOPED_TRACE(side);
        const QImage icon(
            Path(QStringLiteral("share/icons/hicolor/%1x%1/apps/velmar.png").arg(side)));
        // Fatal, because an image that failed to load has size 0 by 0 and no pixels to read below.
        ASSERT_EQ(icon.size(), QSize(side, side));
        // Yellow between the eyes and the mouth, on a transparent ground.
        EXPECT_EQ(icon.pixelColor(side / 2, side / 2), QColor(Qt::yellow));
        EXPECT_EQ(icon.pixelColor(0, 0).alpha(), 0);
    }
}

// The version and the day of the release are told in the program, the package's changelog and
// each manual page: a release changes them all.
TEST(Release, ChangelogAndManualPagesTellTheProgramsVersionAndDay)
{
    const QString source = QStringLiteral(VELMAR_SOURCE_DIR);
    const QDate day = QDate::fromString(QStringLiteral(VELMAR_RELEASE_DATE), Qt::ISODate);
    // An invalid date turns into an empty string, which every trailer contains, so the check below
    // would pass without testing anything.
    ASSERT_TRUE(day.isValid());
    QFile changelog(source + QStringLiteral("/debian/changelog"));
    ASSERT_TRUE(changelog.open(QIODevice::ReadOnly | QIODevice::Text));
    const QStringList entry = QString::fromUtf8(changelog.readAll()).split(u'\n');
    // split returns at least one element, so entry[0] exists even for an empty file.
    EXPECT_TRUE(entry[0].startsWith(QStringLiteral("velmar (" VELMAR_VERSION ") ")))
        << qPrintable(entry[0]);
    // The first entry's trailer: " -- Name <address>  Tue, 22 Dec 2026 12:00:00 +0000".
    const QString trailer = entry.filter(QRegularExpression(QStringLiteral("^ -- "))).value(0);
    // The day has no leading zero: the fifth is looked for as ", 5 Jan 2026 ". With no trailer at
    // all, value(0) gave an empty string, which fails here.
    EXPECT_TRUE(trailer.contains(day.toString(QStringLiteral(", d MMM yyyy "))))
        << qPrintable(trailer);
    for (const char* program : Programs) {
        SCOPED_TRACE(program);
        QFile page(source + QStringLiteral("/packaging/man/%1.6").arg(QLatin1String(program)));
        ASSERT_TRUE(page.open(QIODevice::ReadOnly | QIODevice::Text));
        const QString header = QString::fromUtf8(page.readAll())
                                   .split(u'\n')
                                   .filter(QRegularExpression(QStringLiteral("^\\.TH ")))
                                   .value(0);
        // For version 1.2 released on 2026-12-22 the .TH line must end with "2026-12-22" "Velmar
        // 1.2" "Games", quotes included.
        EXPECT_TRUE(
            header.endsWith(QStringLiteral(" \"%1\" \"Velmar " VELMAR_VERSION "\" \"Games\"")
                                .arg(day.toString(Qt::ISODate))))
            << qPrintable(header);
    }
}

// The README shows the very nginx site the package installs as an example, and nginx takes it as
// it stands but for the certificate's paths (nginx -t as the README's steps run it).
TEST(NginxExample, IsTheReadmesAndNginxTakesIt)
{
    const QString source = QStringLiteral(VELMAR_SOURCE_DIR);
    QFile example(source + QStringLiteral("/packaging/nginx-velmar.conf"));
    QFile readme(source + QStringLiteral("/README.md"));
    ASSERT_TRUE(example.open(QIODevice::ReadOnly) && readme.open(QIODevice::ReadOnly));
    const QString site = QString::fromUtf8(example.readAll());
    // The first section drops everything up to the opening fence, the second keeps what precedes
    // the next fence. The newline before the closing fence is kept, so the example file must end
    // with one too.
    const QString shown = QString::fromUtf8(readme.readAll())
                              .section(QStringLiteral("```nginx\n"), 1)
                              .section(QStringLiteral("```"), 0, 0);
    EXPECT_EQ(shown, site);

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // nginx -t loads the certificate and key that a site names, so a real pair must exist. -nodes
    // leaves the key without a passphrase, which nginx would otherwise ask for.
    const Ran certificate =
        RunTool(QStringLiteral("openssl"),
                {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                 QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-days"),
                 QStringLiteral("1"), QStringLiteral("-subj"), QStringLiteral("/CN=velmar.example"),
                 QStringLiteral("-keyout"), dir.filePath(QStringLiteral("key.pem")),
                 QStringLiteral("-out"), dir.filePath(QStringLiteral("cert.pem"))});
    ASSERT_EQ(certificate.exitCode, 0) << qPrintable(certificate.output);
    QString ours = site;
    // These paths must match the example letter for letter; a path that is not found is left as it
    // is, and nginx would then look for it on the machine.
    ours.replace(QStringLiteral("/etc/letsencrypt/live/velmar.example/fullchain.pem"),
                 dir.filePath(QStringLiteral("cert.pem")))
        .replace(QStringLiteral("/etc/letsencrypt/live/velmar.example/privkey.pem"),
                 dir.filePath(QStringLiteral("key.pem")));
    // Everything nginx writes stays in dir.
    QString main = QStringLiteral("pid %1/nginx.pid;\nevents {}\nhttp {\n");
    // The two-argument arg fills both in one pass, giving for example "proxy_temp_path DIR/proxy;"
    // with DIR the scratch directory.
    for (const char* temporary : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
        main += QStringLiteral("%1_temp_path %2/%1;\n").arg(QLatin1String(temporary), dir.path());
    // The site is a server configuration, valid only inside the http block that this line closes.
    main += QStringLiteral("access_log off;\n%1}\n").arg(ours);
    QFile conf(dir.filePath(QStringLiteral("nginx.conf")));
    ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
    // The %1 still open is the one in the pid line. This arg runs over the whole text, site
    // included, so the example must hold no %1 of its own.
    conf.write(main.arg(dir.path()).toUtf8());
    // Flushes the text to disk before nginx opens the file.
    conf.close();
    const Ran check =
        RunTool(QStringLiteral("nginx"),
                {QStringLiteral("-t"), QStringLiteral("-q"), QStringLiteral("-p"), dir.path(),
                 QStringLiteral("-e"), dir.filePath(QStringLiteral("error.log")),
                 QStringLiteral("-c"), conf.fileName()});
    EXPECT_EQ(check.exitCode, 0) << qPrintable(check.output);
}

} // namespace

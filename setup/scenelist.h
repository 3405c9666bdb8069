#pragma once

#include <QString>
#include <QVector>

class QSettings;

// One environment a session can be shown in.
struct SceneEntry {
    QString path; // empty: no scene
    QString title;
    float scale = 1.0f; // handed to the scene
    bool builtIn = false; // cannot be removed, is not stored
};

// Every environment scene the sessions can choose from: five built in
// (black, cinema, curved screen, old TV, landscape; their files are read from
// a folder "scenes" next to the program), then the FBX files the user added,
// kept in the settings array "scenes". A session stores the position of its
// scene in this list.
//
// GUI thread.
class SceneList {
public:
    static constexpr int kBuiltIn = 5;

    // The built-in entries, with `programFolder` as the folder of the
    // program's executable.
    explicit SceneList(const QString &programFolder);

    // Appends the user's scenes from the array "scenes" at the current
    // position of `settings`.
    void load(QSettings &settings);
    // Writes the array "scenes" (user entries only) and flushes.
    void save(QSettings &settings) const;

    // Appends a user entry for `path`; false when the path is listed already.
    bool add(const QString &path);
    // Removes a user entry; false for a built-in one or a bad position.
    bool remove(int position);

    const QVector<SceneEntry> &entries() const { return m_entries; }
    int size() const { return m_entries.size(); }

    // The entry for a user's file: the title is the file name without its
    // extension and without a "[scale=N]" tag, followed by " - (path)"; the
    // tag's number becomes the scale when it lies in [0.000001, 1000000].
    static SceneEntry userEntry(const QString &path);

private:
    QVector<SceneEntry> m_entries;
};

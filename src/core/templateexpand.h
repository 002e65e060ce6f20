// The template language that turns a designed form into source code: text with expressions
// between "%" signs that read the form tree, cut the output into files and record where each
// event's code lands.
#pragma once
#include "core/visualcomponent.h"

#include <QList>
#include <QString>
#include <QStringList>

class TVisualInstance;

// Where an event's code landed: position ":" length ":" event name, and the instance.
struct TEventPosition {
    QString Text;
    TVisualInstance *Object = nullptr;
    bool operator==(const TEventPosition &) const = default;
};
using TEventPositions = QList<TEventPosition>;

// Bounds on one expansion, so that a template that calls itself or a huge form ends with a
// message instead of a crash or a hang. Nesting counts templates and the arguments of "if",
// "div" and the like; steps count the characters read.
struct TExpandLimits {
    int MaxDepth = 400;
    qint64 MaxSteps = 400'000'000;
    qint64 MaxLength = qint64(256) << 20;
};
const TExpandLimits &ExpandLimits();
void SetExpandLimits(const TExpandLimits &limits);

// Expands Template with This as "this". Variables are read by "global"; Files (when given)
// receives position=ending lines from "fileext" directives; Positions (when given) the event
// positions, counted from StartPosition. Raises VelmoraError for a "div" that cannot be
// computed and past the limits.
QString Expand(TVisualInstance *self, const QString &tmpl, const TNameValueTable &variables,
               TNameValueTable *files = nullptr, TEventPositions *positions = nullptr,
               qint64 startPosition = 0);
QString Expand(TVisualInstance *self, const QString &tmpl, const QStringList &variables,
               TNameValueTable *files = nullptr, TEventPositions *positions = nullptr,
               qint64 startPosition = 0);

// Names of generated files. The base name is the form file's name (without folder) up to its
// first ".".
QString FormBaseName(const QString &formFile);
// The form file's "urlout" may only name a folder inside the form's folder: relative, not
// climbing above it with "..", without control characters ("\" counts as "/"). A form file
// from elsewhere must not make saving write into other folders.
bool IsSafeOutputFolder(const QString &text);
// A "fileext" ending must make a plain file name beside the others: no separator, no control
// character, and the whole name not "." or "..".
bool IsSafeGeneratedName(const QString &baseName, const QString &ending);

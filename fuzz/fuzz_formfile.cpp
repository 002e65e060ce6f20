// Fuzzes the form-file reader: the input is a form file for the test component set. Malformed
// files must fail with a message, never crash or hang. A file that reads holds only values
// its properties accept; written and read back it settles after one round (writing leaves out
// defaults, which reading fills in again) and then writes the same bytes every time. Its code
// generates or fails with a message.
#include "core/errors.h"
#include "core/templateexpand.h"
#include "designer/componentsets.h"
#include "designer/formfile.h"
#include "designer/formgen.h"

#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>

namespace {

// Every value of a property that checks its values would be accepted again.
void checkValues(const TVisualInstance *x)
{
    for (const TVisualProperty *p : x->Component->Properties) {
        if (p->Unique)
            continue; // a lone instance cannot show a clash, and the value is text anyway
        TVisualInstance fresh(x->Component);
        if (!fresh.SetProperty(p->Name, x->GetProperty(p->Name)) && !fresh.LastError.isEmpty())
            std::abort();
    }
    for (const TVisualInstance *child : x->Children)
        checkValues(child);
    for (const auto &entry : x->SubObjects)
        for (const TVisualInstance *item : entry.second)
            checkValues(item);
}

// Reads what Xml holds into a new document and writes it again; aborts when what was
// written by the program does not read.
QByteArray rewrite(const QByteArray &xml)
{
    TFormDocument doc;
    doc.FileName = QStringLiteral("/nonexistent/fuzz.vform");
    try {
        ReadFormText(doc, xml, doc.FileName);
    } catch (const VelmoraError &) {
        std::abort();
    }
    checkValues(doc.Root.get());
    return FormFileText(doc);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    SetComponentSetsFolder(QStringLiteral(VELMORA_FORM_SETS));
    SetExpandLimits({120, 300000, 1 << 20});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray xml(reinterpret_cast<const char *>(data), qsizetype(size));
    TFormDocument doc;
    doc.FileName = QStringLiteral("/nonexistent/fuzz.vform");
    try {
        ReadFormText(doc, xml, doc.FileName);
    } catch (const VelmoraError &) {
        return 0;
    }
    checkValues(doc.Root.get());
    try {
        TNameValueTable files;
        TEventPositions positions;
        GenerateForm(doc, &files, &positions);
    } catch (const VelmoraError &) {
    }
    QByteArray written;
    try {
        written = FormFileText(doc);
    } catch (const VelmoraError &) {
        return 0; // a value no form file can hold: refused before writing
    }
    const QByteArray settled = rewrite(written);
    if (rewrite(settled) != settled)
        std::abort();
    return 0;
}

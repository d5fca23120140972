/*
 * Collects texts into three lists and joins them for callers. After one allocation failure, later
 * texts are dropped.
 */
#include "ruxapilib/reruvu/nocrtlib/NoCrtOpCx.h"

void NoCrtOpCx::Add(NoCrtVector<NoCrtString>& list, const char* text)
{
    // The sticky flag drops the text, so a partly failed context never grows further.
    if (af_)
        return;
    NoCrtString entry(text);
    if (entry.AllocFailed() || !list.push_back(std::move(entry)))
        af_ = true;
}

NoCrtString NoCrtOpCx::Render(const char* separator) const
{
    struct Section {
        const NoCrtVector<NoCrtString>& list;
        const char* prefix;
    };
    const Section sections[] = {
        {errors_, "[Error] "}, {warnings_, "[Warning] "}, {infos_, "[Info] "}};

    NoCrtString text("");
    bool first = true;
    for (const Section& section : sections) {
        for (std::size_t i = 0; i < section.list.size(); ++i) {
            const bool ok = (first || text.append(separator)) && text.append(section.prefix) &&
                            text.append(section.list[i]);
            // On an allocation failure the partial text is returned, and its AllocFailed() tells
            // the caller.
            if (!ok)
                return text;
            first = false;
        }
    }
    return text;
}

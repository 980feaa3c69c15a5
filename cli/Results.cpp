#include "Results.h"

#include "capabilities/Capabilities.h"

#include <algorithm>

namespace quillora::cli {

bool changedAFile(const Result& result)
{
    if (const auto* save = std::get_if<SaveResult>(&result))
        return save->step != ImportStep::Unchanged;
    if (const auto* import = std::get_if<ImportResult>(&result))
        return std::any_of(import->plan.begin(), import->plan.end(),
                           [](const auto& entry) { return entry.second != ImportStep::Unchanged; });
    if (const auto* apply = std::get_if<ApplyResult>(&result))
        return apply->changed;
    return std::holds_alternative<DeleteResult>(result) ||
           std::holds_alternative<RestoreResult>(result) ||
           std::holds_alternative<InitResult>(result);
}

std::vector<std::string> tickedCaptions(const Ticks& ticks, bool apertures)
{
    std::vector<std::string> captions;
    for (std::size_t n = 1; n <= kCapabilityCount; ++n)
        if (isAperture(n) == apertures && ticks[n - 1])
            captions.emplace_back(capabilityCaption(n));
    return captions;
}

std::string_view stepName(ImportStep step)
{
    constexpr std::string_view kSteps[] = {"add", "replace", "unchanged", "delete"};
    return kSteps[static_cast<int>(step)];
}

} // namespace quillora::cli

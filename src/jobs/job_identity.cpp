#include "jobs/job_identity.hpp"

#include <fmt/format.h>

#include "jobs/row_text.hpp"
#include "platform/try.hpp"

namespace tarn::jobs {

Result<JobIdentity> read_job_identity(const platform::sqlite::Statement& row,
                                      std::string_view noun) {
    TARN_TRY(id, required_text(row, "id", fmt::format("Missing {} id", noun)));
    TARN_TRY(label, required_text(row, "label", fmt::format("Missing {} label", noun)));
    TARN_TRY(job_kind, required_text(row, "job_kind", fmt::format("Missing {} kind", noun)));
    return JobIdentity{std::move(id), std::move(label), std::move(job_kind),
                       optional_text(row, "resource_kind"), optional_text(row, "resource_id")};
}

} // namespace tarn::jobs

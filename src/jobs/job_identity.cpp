#include "jobs/job_identity.hpp"

#include <fmt/format.h>

#include "platform/sqlite/row_reader.hpp"
#include "platform/try.hpp"

namespace tarn::jobs {

Result<JobIdentity> read_job_identity(const platform::sqlite::Statement& row,
                                      std::string_view noun) {
    const platform::sqlite::RowReader reader(row);
    TARN_TRY(id, reader.required_text("id", fmt::format("Missing {} id", noun)));
    TARN_TRY(label, reader.required_text("label", fmt::format("Missing {} label", noun)));
    TARN_TRY(job_kind, reader.required_text("job_kind", fmt::format("Missing {} kind", noun)));
    return JobIdentity{std::move(id), std::move(label), std::move(job_kind),
                       reader.text("resource_kind"), reader.text("resource_id")};
}

} // namespace tarn::jobs

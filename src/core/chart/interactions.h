#pragma once

namespace vs::chart {} // namespace vs::chart

// Copyright 2026 Kestrova contributors
//
// Licensed under the Apache License, Version 2.0 (the "License");
// you may not use this file except in compliance with the License.
// You may obtain a copy of the License at
//
//     http://www.apache.org/licenses/LICENSE-2.0
//
// Unless required by applicable law or agreed to in writing, software
// distributed under the License is distributed on an "AS IS" BASIS,
// WITHOUT WARRANTIES OR CONDITIONS OF ANY KIND, either express or implied.
// See the License for the specific language governing permissions and
// limitations under the License.

#ifndef RMW__TYPES_H_
#define RMW__TYPES_H_

// The middleware types that rclcpp's public API carries (message info, publisher ids, the
// unique network flow requirement), with rmw's names and values. This client library has no
// rmw layer; only these types live here.

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/// Time point in nanoseconds.
typedef int64_t rmw_time_point_value_t;

/// Whether a publisher or subscription needs network flow endpoints (ports) of its own.
typedef enum rmw_unique_network_flow_endpoints_requirement_e {
  /// Shared endpoints are fine.
  RMW_UNIQUE_NETWORK_FLOW_ENDPOINTS_NOT_REQUIRED = 0,
  /// Creation fails when the middleware cannot give unique endpoints.
  RMW_UNIQUE_NETWORK_FLOW_ENDPOINTS_STRICTLY_REQUIRED,
  /// Unique endpoints when the middleware can, shared ones otherwise.
  RMW_UNIQUE_NETWORK_FLOW_ENDPOINTS_OPTIONALLY_REQUIRED,
  /// The middleware's (or its XML profile's) choice.
  RMW_UNIQUE_NETWORK_FLOW_ENDPOINTS_SYSTEM_DEFAULT
} rmw_unique_network_flow_endpoints_requirement_t;

/// Bytes of a publisher's global id.
#define RMW_GID_STORAGE_SIZE 24u

/// The global id of a publisher: its DDS GUID.
typedef struct rmw_gid_s
{
  const char * implementation_identifier;
  uint8_t data[RMW_GID_STORAGE_SIZE];
} rmw_gid_t;

/// A sequence number the middleware does not give.
#define RMW_MESSAGE_INFO_SEQUENCE_NUMBER_UNSUPPORTED UINT64_MAX

/// What the middleware tells about a message it delivered.
typedef struct rmw_message_info_s
{
  /// When the publisher sent it (nanoseconds since the epoch).
  rmw_time_point_value_t source_timestamp;
  /// When the subscription received it.
  rmw_time_point_value_t received_timestamp;
  /// Its number in the publisher's sequence.
  uint64_t publication_sequence_number;
  /// Its number in the subscription's sequence, across publishers.
  uint64_t reception_sequence_number;
  /// The publisher that sent it.
  rmw_gid_t publisher_gid;
  /// True when delivered within the process without the middleware (never here).
  bool from_intra_process;
} rmw_message_info_t;

#ifdef __cplusplus
}
#endif

#endif  // RMW__TYPES_H_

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

#ifndef RCL__WAIT_H_
#define RCL__WAIT_H_

// rcl's wait set as rclcpp's WaitSet shows it after a wait: per kind of entity, one pointer per
// entity in the order they were added, null when that entity was not ready. Only the layout
// lives here; the entity types are opaque, and the wait sets themselves are rclcpp's.

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct rcl_subscription_s rcl_subscription_t;
typedef struct rcl_guard_condition_s rcl_guard_condition_t;
typedef struct rcl_timer_s rcl_timer_t;
typedef struct rcl_client_s rcl_client_t;
typedef struct rcl_service_s rcl_service_t;
typedef struct rcl_event_s rcl_event_t;

/// The entities of a wait set and, after a wait, which of them were ready.
typedef struct rcl_wait_set_s
{
  const rcl_subscription_t * const * subscriptions;
  size_t size_of_subscriptions;
  const rcl_guard_condition_t * const * guard_conditions;
  size_t size_of_guard_conditions;
  const rcl_timer_t * const * timers;
  size_t size_of_timers;
  const rcl_client_t * const * clients;
  size_t size_of_clients;
  const rcl_service_t * const * services;
  size_t size_of_services;
  const rcl_event_t * const * events;
  size_t size_of_events;
  void * impl;
} rcl_wait_set_t;

#ifdef __cplusplus
}
#endif

#endif  // RCL__WAIT_H_

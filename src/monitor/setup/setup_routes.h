// The map page's routes on the status server: the page, the map, the kept
// and live frames, the labels, the pick, the training and the model in
// force, each refused when it comes from another site.
#pragma once

#include "monitor/output/served_routes.h"
#include "monitor/setup/map_setup.h"

// The routes of `setup`, for the status server; `setup` outlives them.
served_routes setup_routes(map_setup& setup);

// Keeping the global thread pool's drawing threads from start-up, so channels cannot take them.
#pragma once

// The threads Qt draws windows with, made before the program's own threads can use up what the
// user may have.
//
// Qt draws large areas in parts on its global thread pool and waits until every part is done. On
// this Qt a pool thread that cannot be made leaves its part undone, and the drawing, and with it
// the whole user interface, waits for ever. So the pool makes its few threads at start-up and
// keeps them for the program's life: it then never needs to make another.

// Has the global thread pool make `count` threads and keep them; fewer when the system lets the
// process make only a few more (one is always left for the program's own first thread). Returns
// how many the pool has; 0 when it has none, so no window can be drawn.
int keepDrawingThreads(int count = 2);

// The layout's two heaviest forces, collision and many-body, compiled to
// WebAssembly. Each is the same algorithm as its TypeScript twin
// (collideForce.ts, collisionCells.ts, manyBodyForce.ts, flatQuadtree.ts),
// operation for operation and in the same order, so that the doubles come
// out bit for bit the same; the comments there say why each step is as it
// is. Built freestanding: no C library, memory from a bump heap that only
// grows, the simulation's random source imported from the page.
//
// One instance serves one force. The page writes the nodes' positions and
// velocities into arrays it views in this memory (see io_*), calls the
// force, and reads the velocities back from the same arrays.

typedef int i32;
typedef unsigned int u32;
typedef unsigned char u8;

extern "C" {
__attribute__((import_module("env"), import_name("random"))) double random_source();
}

extern u8 __heap_base;

namespace {

// Zero means that nothing has been allocated yet; the first allocation then starts at the linker's
// __heap_base.
u32 heapTop = 0;

void* allocate(u32 bytes) {
  if (heapTop == 0) heapTop = (u32)(unsigned long)&__heap_base;
  // Rounds up to a multiple of 16, enough for doubles: a top of 1000 becomes 1008, and a request
  // for 100 bytes ends at 1108.
  u32 at = (heapTop + 15u) & ~15u;
  u32 end = at + bytes;
  u32 have = (u32)__builtin_wasm_memory_size(0) * 65536u;
  if (end > have) {
    u32 pages = (end - have + 65535u) / 65536u;
    // Growing the memory detaches the page's old ArrayBuffer, so views made before a call that
    // grew it have to be made again. A refused growth traps instead of returning null.
    if (__builtin_wasm_memory_grow(0, pages) == (unsigned long)-1) __builtin_trap();
  }
  heapTop = end;
  return (void*)(unsigned long)at;
}

// A growable array. `room` drops what it held, `keep` copies it over.
template <class T>
struct Buf {
  T* p = nullptr;
  i32 cap = 0;
  void room(i32 n) {
    if (n <= cap) return;
    // Grows to at least double: a capacity of 100 asked for 101 becomes 200, asked for 500 becomes
    // 500. The old block is never freed, so doubling keeps the abandoned memory bounded, and
    // pointers taken from p earlier still point to the old block.
    i32 c = n > 2 * cap ? n : 2 * cap;
    p = (T*)allocate((u32)c * sizeof(T));
    cap = c;
  }
  void keep(i32 n) {
    if (n <= cap) return;
    T* old = p;
    i32 had = cap;
    i32 c = n > 2 * cap ? n : 2 * cap;
    p = (T*)allocate((u32)c * sizeof(T));
    cap = c;
    for (i32 i = 0; i < had; i++) p[i] = old[i];
  }
  T& operator[](i32 i) { return p[i]; }
};

// A draw of 0.75 becomes 2.5e-7. Each call advances the shared random source, so the number and
// order of calls are part of the result.
inline double jiggle() { return (random_source() - 0.5) * 1e-6; }
inline bool isNaN(double v) { return v != v; }
inline double sqrtOf(double v) { return __builtin_sqrt(v); }
inline double floorOf(double v) { return __builtin_floor(v); }
inline double absOf(double v) { return __builtin_fabs(v); }

// ---- the quadtree (flatQuadtree.ts) ----

const i32 EMPTY = 0;

// Points are added to a linked tree of cells, which layOut then flattens into depth-first arrays
// for the forces to walk without a stack. A slot holds a cell number when positive, point p as -(p
// + 1) when negative, and nothing when 0; so cells count from 1, and point 0 is stored as -1.
struct Tree {
  i32 root = EMPTY;
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  i32 cells = 0;
  i32 depth = 0;
  // Four slots per cell, picked by quadrant: bit 0 set for the right half, bit 1 for the bottom
  // half.
  Buf<i32> child;
  // Chains points with equal coordinates from the highest number down; -1 ends the chain.
  Buf<i32> next;
  i32 size = 0;
  // Two per place: the leaf's first point, or -1 for a cell, and then the place just after
  // everything below it, which lets a walk skip the subtree in one step.
  Buf<i32> links;
  Buf<double> boxes;
  Buf<i32> up;
  Buf<i32> stack, parents, quads, open;

  i32 newCell() {
    i32 c = ++cells;
    // Must copy, since cells made earlier in the same build are still in use.
    child.keep(4 * c + 4);
    i32 at = 4 * c;
    child[at] = child[at + 1] = child[at + 2] = child[at + 3] = EMPTY;
    return c;
  }

  void add(const double* xs, const double* ys, i32 p, double x, double y) {
    i32 leaf = -(p + 1);
    next[p] = -1;
    if (root == EMPTY) {
      root = leaf;
      return;
    }
    double ax0 = x0, ay0 = y0, ax1 = x1, ay1 = y1;
    i32 slot = root;
    i32 parent = 0;
    i32 q = 0;
    i32 level = 0;
    while (slot > 0) {
      double xm = (ax0 + ax1) / 2;
      double ym = (ay0 + ay1) / 2;
      // A point on the middle line goes to the right or bottom half. The split below and the boxes
      // in place() halve the same way, so the flattened boxes match where the points were filed.
      i32 right = x >= xm ? 1 : 0;
      i32 bottom = y >= ym ? 1 : 0;
      if (right) ax0 = xm;
      else ax1 = xm;
      if (bottom) ay0 = ym;
      else ay1 = ym;
      parent = slot;
      q = (bottom << 1) | right;
      slot = child[4 * parent + q];
      level++;
      if (slot == EMPTY) {
        child[4 * parent + q] = leaf;
        if (level > depth) depth = level;
        return;
      }
    }
    // The descent ended on a leaf, so this slot holds the first point of a chain.
    i32 old = -slot - 1;
    double xp = xs[old];
    double yp = ys[old];
    if (x == xp && y == yp) {
      if (p > old) {
        next[p] = old;
        if (parent) child[4 * parent + q] = leaf;
        else root = leaf;
        return;
      }
      // Keeps the chain descending: adding 5 to 7, 3 stops at 7, because 3 is not above 5, and
      // gives 7, 5, 3. The ending -1 also stops the search.
      i32 before = old;
      while (next[before] > p) before = next[before];
      next[p] = next[before];
      next[before] = p;
      return;
    }
    i32 qOld;
    // Adds nested cells until the two positions fall into different quadrants. Near neighbours can
    // need several cells, each with a single child except the last.
    for (;;) {
      i32 cell = newCell();
      if (parent) child[4 * parent + q] = cell;
      else root = cell;
      parent = cell;
      double xm = (ax0 + ax1) / 2;
      double ym = (ay0 + ay1) / 2;
      i32 right = x >= xm ? 1 : 0;
      i32 bottom = y >= ym ? 1 : 0;
      if (right) ax0 = xm;
      else ax1 = xm;
      if (bottom) ay0 = ym;
      else ay1 = ym;
      q = (bottom << 1) | right;
      qOld = ((yp >= ym ? 1 : 0) << 1) | (xp >= xm ? 1 : 0);
      level++;
      if (q != qOld) break;
    }
    // Moves the old leaf as a whole, with any points chained to it.
    child[4 * parent + qOld] = slot;
    child[4 * parent + q] = leaf;
    if (level > depth) depth = level;
  }

  // The order of insertion changes neither the cells' shape nor the sorted chains, so `order`
  // affects only how memory is visited. When given, it must name each of the n points once.
  void build(const double* xs, const double* ys, i32 n, const i32* order) {
    root = EMPTY;
    cells = 0;
    depth = 0;
    child.keep(8);
    next.room(n);
    double bx0 = __builtin_inf(), by0 = __builtin_inf(), bx1 = -__builtin_inf(), by1 = -__builtin_inf();
    for (i32 i = 0; i < n; i++) {
      double x = xs[i];
      double y = ys[i];
      if (isNaN(x) || isNaN(y)) continue;
      if (x < bx0) bx0 = x;
      if (x > bx1) bx1 = x;
      if (y < by0) by0 = y;
      if (y > by1) by1 = y;
    }
    // Still inverted when no point has two usable coordinates; size 0 tells the caller that there
    // is no tree.
    if (bx0 > bx1 || by0 > by1) {
      size = 0;
      return;
    }
    double ex0 = floorOf(bx0);
    double ey0 = floorOf(by0);
    // The square starts at whole numbers and its side doubles until the largest coordinates lie
    // strictly inside: x from 3.2 to 9.7 with y from 0 to 4 gives a side of 8, so x spans 3 to 11.
    double z = 1;
    while (bx1 >= ex0 + z || by1 >= ey0 + z) z *= 2;
    x0 = ex0;
    y0 = ey0;
    x1 = ex0 + z;
    y1 = ey0 + z;
    for (i32 k = 0; k < n; k++) {
      i32 i = order ? order[k] : k;
      double x = xs[i];
      double y = ys[i];
      if (isNaN(x) || isNaN(y)) continue;
      add(xs, ys, i, x, y);
    }
    layOut();
  }

  void layOut() {
    size = 0;
    if (root == EMPTY) return;
    // An upper bound: the root plus at most four children for each cell.
    i32 room = 4 * cells + 1;
    links.room(2 * room);
    boxes.room(4 * room);
    up.room(room);
    // Going down a level leaves at most three siblings waiting, so the stacks grow with depth and
    // not with the number of points.
    i32 need = 3 * depth + 4;
    stack.room(need);
    parents.room(need);
    quads.room(need);
    open.room(depth + 2);
    size = place();
  }

  i32 place() {
    i32* L = links.p;
    double* B = boxes.p;
    i32* U = up.p;
    i32* S = stack.p;
    i32* P = parents.p;
    i32* Q = quads.p;
    i32* O = open.p;
    const i32* C = child.p;
    i32 depthOpen = 0;
    i32 sp = 0;
    S[sp] = root;
    P[sp] = -1;
    Q[sp] = 0;
    sp++;
    i32 n = 0;
    for (;;) {
      // The next item's parent is the innermost cell still unfinished. Open cells above it on the
      // stack are complete, so their skip links become the current place n. With nothing left to
      // visit, -2 matches no cell and closes them all.
      i32 parent = sp > 0 ? P[sp - 1] : -2;
      while (depthOpen > 0 && O[depthOpen - 1] != parent) L[2 * O[--depthOpen] + 1] = n;
      if (sp == 0) return n;
      sp--;
      i32 slot = S[sp];
      i32 q = Q[sp];
      i32 at = n++;
      i32 b = 4 * at;
      U[at] = parent;
      if (parent < 0) {
        B[b] = x0;
        B[b + 1] = y0;
        B[b + 2] = x1;
        B[b + 3] = y1;
      } else {
        i32 pb = 4 * parent;
        double px0 = B[pb], py0 = B[pb + 1], px1 = B[pb + 2], py1 = B[pb + 3];
        double xm = (px0 + px1) / 2;
        double ym = (py0 + py1) / 2;
        // The box is derived from the parent's, which is already written because parents come
        // first. For q = 2 that is the left half in x and the bottom half in y.
        B[b] = (q & 1) ? xm : px0;
        B[b + 1] = (q & 2) ? ym : py0;
        B[b + 2] = (q & 1) ? px1 : xm;
        B[b + 3] = (q & 2) ? py1 : ym;
      }
      if (slot < 0) {
        L[2 * at] = -slot - 1;
        L[2 * at + 1] = at + 1;
        continue;
      }
      L[2 * at] = -1;
      O[depthOpen++] = at;
      i32 c = 4 * slot;
      // Pushed in reverse so that quadrant 0 is popped, and placed, first.
      for (i32 k = 3; k >= 0; k--) {
        i32 s = C[c + k];
        S[sp] = s;
        P[sp] = at;
        Q[sp] = k;
        // The entry is written in any case, but the top moves only for a filled slot, so an empty
        // one is overwritten by the next.
        sp += s != EMPTY ? 1 : 0;
      }
    }
  }
};

// The nodes' numbers as the page hands them over and takes them back.
struct Io {
  Buf<double> xs, ys, vxs, vys, weights;
  i32 n = 0;
  // Growth does not carry old contents over, so the page has to write its values after this call,
  // not before.
  void reserve(i32 count) {
    xs.room(count);
    ys.room(count);
    vxs.room(count);
    vys.room(count);
    weights.room(count);
    n = count;
  }
};

Io io;
Tree tree;

// ---- collision (collideForce.ts, collisionCells.ts) ----

const i32 MAX_CELLS_PER_POINT = 2;

// NaN and negatives give 0 and large values the last cell, before the cast could overflow. With 5
// cells, -0.3 gives 0, 2.9 gives 2 and 7.2 gives 4.
inline i32 clampCell(double c, i32 count) { return c >= 0 ? (c < count ? (i32)floorOf(c) : count - 1) : 0; }

// A grid filled by counting sort. The points of cell c occupy order[starts[c]] up to, but not
// including, order[starts[c + 1]], and rank is the inverse of order, with -1 for a point that was
// left out.
struct Cells {
  i32 columns = 0, rows = 0, count = 0;
  double x0 = 0, y0 = 0, scale = 0;
  Buf<i32> starts, order, rank, cellOf;

  i32 column(double v) const { return clampCell((v - x0) * scale, columns); }
  i32 row(double v) const { return clampCell((v - y0) * scale, rows); }

  void build(const double* xs, const double* ys, i32 n, double side) {
    count = 0;
    columns = rows = 0;
    rank.room(n);
    order.room(n);
    cellOf.room(n);
    i32* R = rank.p;
    i32* O = order.p;
    i32* C = cellOf.p;
    double minX = __builtin_inf(), minY = __builtin_inf(), maxX = -__builtin_inf(), maxY = -__builtin_inf();
    i32 filed = 0;
    for (i32 i = 0; i < n; i++) {
      double x = xs[i], y = ys[i];
      // Subtracting a value from itself gives 0 only when it is finite, so this leaves out
      // infinities as well as NaN.
      if (!(x - x == 0 && y - y == 0)) {
        R[i] = -1;
        continue;
      }
      R[i] = 0;
      filed++;
      if (x < minX) minX = x;
      if (x > maxX) maxX = x;
      if (y < minY) minY = y;
      if (y > maxY) maxY = y;
    }
    if (filed == 0 || !(side > 0 && side < __builtin_inf())) {
      for (i32 i = 0; i < n; i++) R[i] = -1;
      return;
    }
    // Caps the grid so that a few widely scattered points cannot demand a huge table: 10 points
    // allow at most 21 cells.
    double limit = (double)MAX_CELLS_PER_POINT * filed + 1;
    double s = side;
    double cs = floorOf((maxX - minX) / s) + 1;
    double rs = floorOf((maxY - minY) / s) + 1;
    while (!(cs * rs <= limit)) {
      // Widens the side by about the square root of the excess: 84 cells against a limit of 21
      // roughly doubles it. Rounding to whole cells can leave the count too high, hence the loop.
      s *= sqrtOf((cs * rs) / limit) * 1.0001 + 1e-9;
      cs = floorOf((maxX - minX) / s) + 1;
      rs = floorOf((maxY - minY) / s) + 1;
    }
    double sc = 1 / s;
    i32 cols = (i32)cs;
    i32 rws = (i32)rs;
    i32 cells = cols * rws;
    starts.room(cells + 1);
    i32* T = starts.p;
    for (i32 c = 0; c <= cells; c++) T[c] = 0;
    for (i32 i = 0; i < n; i++) {
      if (R[i] < 0) continue;
      i32 c = clampCell((ys[i] - minY) * sc, rws) * cols + clampCell((xs[i] - minX) * sc, cols);
      C[i] = c;
      // Counted one cell ahead, so that the running sum below turns T[c] into the first slot of
      // cell c.
      T[c + 1]++;
    }
    for (i32 c = 0; c < cells; c++) T[c + 1] += T[c];
    // Going through the points in ascending order leaves each cell sorted by node number, which
    // collideNode needs to stop early.
    for (i32 i = 0; i < n; i++) {
      if (R[i] < 0) continue;
      i32 at = T[C[i]]++;
      O[at] = i;
      R[i] = at;
    }
    // Filing moved each start to the end of its cell, which is the next cell's start, so shifting
    // by one restores them. Counts 2, 0, 3 give starts 0, 2, 2, 5, which become 2, 2, 5, 5 and
    // then 0, 2, 2, 5 again.
    for (i32 c = cells; c > 0; c--) T[c] = T[c - 1];
    T[0] = 0;
    columns = cols;
    rows = rws;
    x0 = minX;
    y0 = minY;
    scale = sc;
    count = filed;
  }
};

// Works on copies of the nodes in grid order, so that neighbours in a cell lie side by side in
// memory, and writes only velocities back.
struct Collide {
  Buf<double> px, py, state, placed;
  Cells cells;
  double strength = 1;
  double reach = 0;
  const double* radii = nullptr;

  void collideNode(i32 i) {
    const i32* starts = cells.starts.p;
    const i32* order = cells.order.p;
    i32 columns = cells.columns;
    double* st = state.p;
    const double* rs = placed.p;
    i32 t = 4 * cells.rank[i];
    double ri = radii[i];
    double ri2 = ri * ri;
    // Overlap is judged where the node will be after its velocity is applied. This stays fixed
    // during the node's turn, even as its own velocity collects pushes.
    double xi = st[t] + st[t + 2];
    double yi = st[t + 1] + st[t + 3];
    // No partner farther away than this can overlap, provided reach is at least the largest
    // radius. Nodes are looked up by their cell from the start of the pass, while the distances
    // below include pushes made since.
    double q = absOf(ri) + reach;
    i32 c0 = cells.column(xi - q);
    i32 c1 = cells.column(xi + q);
    i32 r1 = cells.row(yi + q);
    double vxi = st[t + 2];
    double vyi = st[t + 3];
    for (i32 row = cells.row(yi - q); row <= r1; row++) {
      for (i32 c = row * columns + c0, last = row * columns + c1; c <= last; c++) {
        // Runs from the highest number down, so the first j not above i ends the cell. Each pair
        // is thus handled once, from its lower-numbered node.
        for (i32 s = starts[c + 1] - 1, first = starts[c]; s >= first; s--) {
          i32 j = order[s];
          if (j <= i) break;
          i32 o = 4 * s;
          double rj = rs[s];
          double r = ri + rj;
          double dx = xi - st[o] - st[o + 2];
          double dy = yi - st[o + 1] - st[o + 3];
          double l = dx * dx + dy * dy;
          if (l < r * r) {
            // Coincident centres have no direction, so a tiny random offset supplies one and keeps
            // the division below from being by zero.
            if (dx == 0) dx = jiggle(), l += dx * dx;
            if (dy == 0) dy = jiggle(), l += dy * dy;
            l = sqrtOf(l);
            // The overlap relative to the distance: radii summing to 10 at distance 6 give 4/6, so
            // at strength 1 the pair is separated by 4 in total.
            l = ((r - l) / l) * strength;
            rj *= rj;
            // The smaller node moves more, by the squared radii: with ri = 1 and rj = 3, node i
            // takes 0.9 of the push and j the remaining 0.1.
            r = rj / (ri2 + rj);
            dx *= l;
            dy *= l;
            vxi += dx * r;
            vyi += dy * r;
            r = 1 - r;
            st[o + 2] -= dx * r;
            st[o + 3] -= dy * r;
          }
        }
      }
    }
    st[t + 2] = vxi;
    st[t + 3] = vyi;
  }

  void run(i32 n, i32 iterations, double widest, double side) {
    if (n == 0 || !(widest > 0)) return;
    radii = io.weights.p;
    reach = widest;
    px.room(n);
    py.room(n);
    state.room(4 * n);
    placed.room(n);
    double* xs = io.xs.p;
    double* ys = io.ys.p;
    double* vxs = io.vxs.p;
    double* vys = io.vys.p;
    for (i32 k = 0; k < iterations; k++) {
      for (i32 i = 0; i < n; i++) {
        // A node with an infinite or NaN radius gets a NaN position, which makes the grid leave it
        // out and its velocity stay as it is.
        bool finite = absOf(radii[i]) < __builtin_inf();
        px[i] = finite ? xs[i] + vxs[i] : __builtin_nan("");
        py[i] = finite ? ys[i] + vys[i] : __builtin_nan("");
      }
      // Rebuilt for each pass, since the previous one changed the velocities and with them the
      // expected positions.
      cells.build(px.p, py.p, n, side);
      if (cells.count == 0) break;
      const i32* rank = cells.rank.p;
      for (i32 i = 0; i < n; i++) {
        i32 at = rank[i];
        if (at < 0) continue;
        i32 o = 4 * at;
        state[o] = xs[i];
        state[o + 1] = ys[i];
        state[o + 2] = vxs[i];
        state[o + 3] = vys[i];
        placed[at] = radii[i];
      }
      for (i32 i = 0; i < n; i++)
        if (rank[i] >= 0) collideNode(i);
      for (i32 i = 0; i < n; i++) {
        i32 at = rank[i];
        if (at < 0) continue;
        vxs[i] = state[4 * at + 2];
        vys[i] = state[4 * at + 3];
      }
    }
  }
};

// ---- many-body (manyBodyForce.ts) ----

const double FAR_MARGIN = 1 + 1e-9;

// Approximates distant groups of nodes by one body each. Each place has four doubles in bodies:
// total strength, centre x and y, and the squared width over theta2 that decides whether the place
// is far enough.
struct ManyBody {
  Buf<u8> pending;
  Buf<i32> order;
  Buf<double> bodies;
  // The node count for which `order` holds a complete ordering from the last run, or -1 if there
  // is none.
  i32 ordered = -1;
  double min2 = 1, max2 = __builtin_inf(), theta2 = 0.81;
  const double* strengths = nullptr;

  void accumulate() {
    i32 size = tree.size;
    const i32* links = tree.links.p;
    const double* boxes = tree.boxes.p;
    const i32* next = tree.next.p;
    double* body = bodies.p;
    const double* xs = io.xs.p;
    const double* ys = io.ys.p;
    // Children have higher places than their parent, so going backwards finishes them first.
    for (i32 at = size - 1; at >= 0; at--) {
      double w = boxes[4 * at + 2] - boxes[4 * at];
      i32 o = 4 * at;
      body[o + 3] = (w * w) / theta2;
      i32 h = links[2 * at];
      if (h >= 0) {
        double s = 0;
        for (i32 p = h; p >= 0; p = next[p]) s += strengths[p];
        body[o] = s;
        body[o + 1] = xs[h];
        body[o + 2] = ys[h];
        continue;
      }
      double s = 0, weight = 0, x = 0, y = 0;
      for (i32 c = at + 1, end = links[2 * at + 1]; c < end; c = links[2 * c + 1]) {
        double v = body[4 * c];
        // Weighting by magnitude keeps opposite signs from cancelling in the centre: -30 at x = 0
        // and 10 at x = 4 sum to -20, with the centre at 40/40 = 1.
        double a = absOf(v);
        if (a > 0) {
          s += v;
          weight += a;
          x += a * body[4 * c + 1];
          y += a * body[4 * c + 2];
        }
      }
      body[o] = s;
      // With no weight this is NaN, which does no harm because the sum is then 0 and applyTo skips
      // the place before reading its centre.
      body[o + 1] = x / weight;
      body[o + 2] = y / weight;
    }
  }

  // Velocity is collected in locals and stored only at the end, so a probe that gives up has
  // changed nothing and drawn no random number.
  bool applyTo(i32 i, double alpha, bool probe) {
    i32 size = tree.size;
    const i32* links = tree.links.p;
    const double* boxes = tree.boxes.p;
    const i32* next = tree.next.p;
    const double* body = bodies.p;
    bool cutoff = max2 < __builtin_inf();
    double far2 = max2 * FAR_MARGIN;
    double xi = io.xs[i];
    double yi = io.ys[i];
    double vx = io.vxs[i];
    double vy = io.vys[i];
    i32 at = 0;
    while (at < size) {
      i32 o = 4 * at;
      double v = body[o];
      // NaN counts as nothing, as 0 does
      if (v == 0 || isNaN(v)) {
        at = links[2 * at + 1];
        continue;
      }
      double x = body[o + 1] - xi;
      double y = body[o + 2] - yi;
      double l = x * x + y * y;
      // A place counts as one body when its width is small against its distance: width 9 with
      // theta2 0.81 gives about 100, so from beyond distance 10.
      if (body[o + 3] < l) {
        if (l < max2) {
          if (probe && (x == 0 || y == 0)) return false;
          if (x == 0) x = jiggle(), l += x * x;
          if (y == 0) y = jiggle(), l += y * y;
          double near = sqrtOf(min2 * l);
          // Softens the force at close range: with min2 = 1, a squared distance of 0.25 is raised
          // to 0.5.
          if (l < min2) l = near;
          vx += (x * v * alpha) / l;
          vy += (y * v * alpha) / l;
        }
        at = links[2 * at + 1];
        continue;
      }
      i32 h = links[2 * at];
      if (h < 0) {
        // Getting here means l is at most body[o + 3], so a smaller cell has its centre within the
        // cut-off and must be opened. Only a larger one can lie wholly outside, which its box's
        // nearest point decides.
        if (cutoff && body[o + 3] >= max2) {
          double bx0 = boxes[o], by0 = boxes[o + 1], bx1 = boxes[o + 2], by1 = boxes[o + 3];
          double dx = xi < bx0 ? bx0 - xi : xi > bx1 ? xi - bx1 : 0;
          double dy = yi < by0 ? by0 - yi : yi > by1 ? yi - by1 : 0;
          at = dx * dx + dy * dy > far2 ? links[2 * at + 1] : at + 1;
        } else
          at++;
        continue;
      }
      at++;
      if (l >= max2) continue;
      // A leaf holding only node i has zero offsets, but must neither draw a jiggle nor fail the
      // probe, as nothing in it acts on i.
      if (h != i || next[h] >= 0) {
        if (probe && (x == 0 || y == 0)) return false;
        if (x == 0) x = jiggle(), l += x * x;
        if (y == 0) y = jiggle(), l += y * y;
        double near = sqrtOf(min2 * l);
        if (l < min2) l = near;
      }
      // Chained points share one position, so one offset and distance serve them all; only the
      // strengths differ.
      for (i32 p = h; p >= 0; p = next[p]) {
        if (p == i) continue;
        double k = (strengths[p] * alpha) / l;
        vx += x * k;
        vy += y * k;
      }
    }
    io.vxs[i] = vx;
    io.vys[i] = vy;
    return true;
  }

  void run(i32 n, double alpha) {
    if (n == 0) return;
    strengths = io.weights.p;
    pending.room(n);
    // Keeps its contents, because the previous run's order is read on the next line.
    order.keep(n);
    tree.build(io.xs.p, io.ys.p, n, ordered == n ? order.p : nullptr);
    // Cleared before the early return, so an ordering is reused only if this run completes a new
    // one.
    ordered = -1;
    if (tree.size == 0) return;
    bodies.room(4 * tree.size);
    accumulate();
    const i32* links = tree.links.p;
    const i32* next = tree.next.p;
    for (i32 i = 0; i < n; i++) pending[i] = 1;
    i32 t = 0;
    for (i32 at = 0; at < tree.size; at++) {
      i32 h = links[2 * at];
      if (h < 0) continue;
      for (i32 p = h; p >= 0; p = next[p]) {
        order[t++] = p;
        if (applyTo(p, alpha, true)) pending[p] = 0;
      }
    }
    // Nodes with NaN coordinates are not in the tree, so t falls short of n and the partial order
    // must not drive the next build.
    ordered = t == n ? n : -1;
    // Takes the remaining nodes by number, so that random draws do not depend on the tree's order.
    for (i32 i = 0; i < n; i++)
      if (pending[i]) applyTo(i, alpha, false);
  }
};

Collide collide;
ManyBody manyBody;

}  // namespace

extern "C" {

// Makes room for `n` nodes; the arrays' places move only here.
__attribute__((export_name("reserve"))) void reserve(i32 n) { io.reserve(n); }
// This and the getters below answer byte offsets into the memory, 0 until reserve has made room.
__attribute__((export_name("io_xs"))) u32 io_xs() { return (u32)(unsigned long)io.xs.p; }
__attribute__((export_name("io_ys"))) u32 io_ys() { return (u32)(unsigned long)io.ys.p; }
__attribute__((export_name("io_vxs"))) u32 io_vxs() { return (u32)(unsigned long)io.vxs.p; }
__attribute__((export_name("io_vys"))) u32 io_vys() { return (u32)(unsigned long)io.vys.p; }
// per node: its radius for collision, its strength for many-body
__attribute__((export_name("io_weights"))) u32 io_weights() { return (u32)(unsigned long)io.weights.p; }

// One application of the collision force to the first `n` nodes.
__attribute__((export_name("collide"))) void collide_run(i32 n, i32 iterations, double strength, double reach, double side) {
  collide.strength = strength;
  collide.run(n, iterations, reach, side);
}

// One application of the many-body force to the first `n` nodes.
__attribute__((export_name("many_body"))) void many_body_run(i32 n, double alpha, double min2, double max2, double theta2) {
  // These limits are squares, compared directly with squared distances; an infinite max2 turns the
  // cut-off off.
  manyBody.min2 = min2;
  manyBody.max2 = max2;
  manyBody.theta2 = theta2;
  manyBody.run(n, alpha);
}
}

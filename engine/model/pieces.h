#pragma once
// Shared immutable pieces of the project document.
//
// A copy of a document shares its pieces with the original instead of copying
// them: copying a 200-track project copies 200 pointers. A piece is never
// changed while anyone else holds it; the first writable access to a shared
// piece gives the writer a private copy first (copy on write), so a copy never
// sees a later edit of the original and the other way round.
//
// Two forms:
//   - PieceList<T>: a list whose every element is its own piece (tracks,
//     clips, automation lanes). Editing one element copies only that element.
//   - SharedList<T>: a whole list held as one piece (a clip's notes). Editing
//     any element copies the list once.
//   - SharedMap<K, V>: a whole ordered map held as one piece (the assets),
//     the same way.
// Equality compares pointers first and content only where they differ.
//
// Iteration never copies, even over a non-const list; loops that change
// elements go through edit(). A non-const operator[], at, front or back makes
// the touched element private, so code that only reads should read through a
// const reference.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace vornell {

namespace pieces_detail {
// The holder is the only one left: every other holder's reads happened
// before their release, which this fence orders before our writes.
template <class P>
bool sole_holder(const P& p) {
  if (p.use_count() != 1) return false;
  std::atomic_thread_fence(std::memory_order_acquire);
  return true;
}
}  // namespace pieces_detail

template <class T>
class PieceList {
 public:
  using Piece = std::shared_ptr<const T>;
  using value_type = T;
  using size_type = std::size_t;
  using difference_type = std::ptrdiff_t;
  using reference = T&;
  using const_reference = const T&;

  class const_iterator;

  class iterator {
   public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using pointer = T*;
    using reference = T&;

    iterator() = default;
    explicit iterator(Piece* p) : p_(p) {}
    T& operator*() const { return own(*p_); }
    T* operator->() const { return &own(*p_); }
    T& operator[](difference_type n) const { return own(p_[n]); }
    iterator& operator++() { ++p_; return *this; }
    iterator operator++(int) { iterator t = *this; ++p_; return t; }
    iterator& operator--() { --p_; return *this; }
    iterator operator--(int) { iterator t = *this; --p_; return t; }
    iterator& operator+=(difference_type n) { p_ += n; return *this; }
    iterator& operator-=(difference_type n) { p_ -= n; return *this; }
    friend iterator operator+(iterator a, difference_type n) { return iterator(a.p_ + n); }
    friend iterator operator+(difference_type n, iterator a) { return iterator(a.p_ + n); }
    friend iterator operator-(iterator a, difference_type n) { return iterator(a.p_ - n); }
    friend difference_type operator-(iterator a, iterator b) { return a.p_ - b.p_; }
    friend bool operator==(iterator a, iterator b) { return a.p_ == b.p_; }
    friend auto operator<=>(iterator a, iterator b) { return a.p_ <=> b.p_; }
    Piece* slot() const { return p_; }

   private:
    Piece* p_ = nullptr;
    friend class const_iterator;
  };

  class const_iterator {
   public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using pointer = const T*;
    using reference = const T&;

    const_iterator() = default;
    explicit const_iterator(const Piece* p) : p_(p) {}
    const_iterator(iterator it) : p_(it.p_) {}  // NOLINT: implicit like the standard containers
    const T& operator*() const { return **p_; }
    const T* operator->() const { return p_->get(); }
    const T& operator[](difference_type n) const { return *p_[n]; }
    const_iterator& operator++() { ++p_; return *this; }
    const_iterator operator++(int) { const_iterator t = *this; ++p_; return t; }
    const_iterator& operator--() { --p_; return *this; }
    const_iterator operator--(int) { const_iterator t = *this; --p_; return t; }
    const_iterator& operator+=(difference_type n) { p_ += n; return *this; }
    const_iterator& operator-=(difference_type n) { p_ -= n; return *this; }
    friend const_iterator operator+(const_iterator a, difference_type n) { return const_iterator(a.p_ + n); }
    friend const_iterator operator+(difference_type n, const_iterator a) { return const_iterator(a.p_ + n); }
    friend const_iterator operator-(const_iterator a, difference_type n) { return const_iterator(a.p_ - n); }
    friend difference_type operator-(const_iterator a, const_iterator b) { return a.p_ - b.p_; }
    friend bool operator==(const_iterator a, const_iterator b) { return a.p_ == b.p_; }
    friend auto operator<=>(const_iterator a, const_iterator b) { return a.p_ <=> b.p_; }
    const Piece* slot() const { return p_; }

   private:
    const Piece* p_ = nullptr;
  };

  PieceList() = default;
  PieceList(std::initializer_list<T> init) { assign_values(init.begin(), init.end()); }
  PieceList(const std::vector<T>& values) { assign_values(values.begin(), values.end()); }  // NOLINT
  PieceList(std::vector<T>&& values) {  // NOLINT
    items_.reserve(values.size());
    for (T& v : values) items_.push_back(std::make_shared<T>(std::move(v)));
  }
  template <class It>
  PieceList(It first, It last) { assign_values(first, last); }

  // A plain copy of the values (for code that wants a vector of its own).
  operator std::vector<T>() const { return std::vector<T>(begin(), end()); }  // NOLINT

  // ---- reading
  size_type size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  const T& operator[](size_type i) const { return *items_[i]; }
  const T& at(size_type i) const { return *items_.at(i); }
  const T& front() const { return *items_.front(); }
  const T& back() const { return *items_.back(); }
  const_iterator begin() const { return const_iterator(items_.data()); }
  const_iterator end() const { return const_iterator(items_.data() + items_.size()); }
  const_iterator cbegin() const { return begin(); }
  const_iterator cend() const { return end(); }

  // ---- the pieces themselves
  const Piece& piece(size_type i) const { return items_[i]; }
  const std::vector<Piece>& pieces() const { return items_; }
  // Puts `p` in place of element i (p must not be null).
  void set_piece(size_type i, Piece p) { items_[i] = std::move(p); }

  // ---- writing (the touched elements become private)
  T& operator[](size_type i) { return own(items_[i]); }
  T& at(size_type i) { return own(items_.at(i)); }
  T& front() { return own(items_.front()); }
  T& back() { return own(items_.back()); }
  // Iterating a list never copies anything, even a non-const one; a loop that
  // changes elements goes through edit(), which makes each element it visits
  // private.
  struct EditRange {
    iterator first, last;
    iterator begin() const { return first; }
    iterator end() const { return last; }
  };
  EditRange edit() { return {iterator(items_.data()), iterator(items_.data() + items_.size())}; }

  void push_back(const T& v) { items_.push_back(std::make_shared<T>(v)); }
  void push_back(T&& v) { items_.push_back(std::make_shared<T>(std::move(v))); }
  template <class... A>
  T& emplace_back(A&&... a) {
    items_.push_back(std::make_shared<T>(std::forward<A>(a)...));
    return own(items_.back());
  }
  void pop_back() { items_.pop_back(); }
  iterator insert(const_iterator pos, const T& v) { return insert(pos, T(v)); }
  iterator insert(const_iterator pos, T&& v) {
    auto at = items_.insert(items_.begin() + index(pos), std::make_shared<T>(std::move(v)));
    return iterator(&*at);
  }
  template <class It>
  iterator insert(const_iterator pos, It first, It last) {
    std::size_t i = index(pos);
    std::vector<Piece> made;
    for (; first != last; ++first) made.push_back(std::make_shared<T>(*first));
    items_.insert(items_.begin() + static_cast<difference_type>(i), made.begin(), made.end());
    return iterator(items_.data() + i);
  }
  template <class... A>
  iterator emplace(const_iterator pos, A&&... a) {
    return insert(pos, T(std::forward<A>(a)...));
  }
  iterator erase(const_iterator pos) {
    std::size_t i = index(pos);
    items_.erase(items_.begin() + static_cast<difference_type>(i));
    return iterator(items_.data() + i);
  }
  iterator erase(const_iterator first, const_iterator last) {
    std::size_t i = index(first);
    items_.erase(items_.begin() + static_cast<difference_type>(i), items_.begin() + index(last));
    return iterator(items_.data() + i);
  }
  void clear() { items_.clear(); }
  void reserve(size_type n) { items_.reserve(n); }
  void resize(size_type n) {
    std::size_t old = items_.size();
    items_.resize(n);
    for (std::size_t i = old; i < n; ++i) items_[i] = std::make_shared<T>();
  }
  void swap(PieceList& other) noexcept { items_.swap(other.items_); }
  template <class Pred>
  friend size_type erase_if(PieceList& list, Pred pred) {
    auto keep = std::remove_if(list.items_.begin(), list.items_.end(), [&](const Piece& p) { return pred(*p); });
    size_type n = static_cast<size_type>(list.items_.end() - keep);
    list.items_.erase(keep, list.items_.end());
    return n;
  }

  friend bool operator==(const PieceList& a, const PieceList& b) {
    if (a.items_.size() != b.items_.size()) return false;
    for (std::size_t i = 0; i < a.items_.size(); ++i)
      if (a.items_[i] != b.items_[i] && !(*a.items_[i] == *b.items_[i])) return false;
    return true;
  }
  friend bool operator==(const PieceList& a, const std::vector<T>& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
  }

 private:
  static T& own(Piece& p) {
    if (!pieces_detail::sole_holder(p)) p = std::make_shared<T>(*p);
    // Every piece is made as a non-const T, so writing through it is sound
    // once nobody else holds it.
    return const_cast<T&>(*p);
  }
  std::size_t index(const_iterator pos) const { return static_cast<std::size_t>(pos.slot() - items_.data()); }
  template <class It>
  void assign_values(It first, It last) {
    for (; first != last; ++first) items_.push_back(std::make_shared<T>(*first));
  }

  std::vector<Piece> items_;
};

// A whole container held as one piece: empty is no piece at all, reading
// never copies, and the first write by one of several holders copies it.
template <class C>
class WholePiece {
 public:
  // Reading as the plain container, without a copy.
  const C& get() const { return p_ ? *p_ : empty_container(); }
  operator const C&() const { return get(); }  // NOLINT
  std::size_t size() const { return p_ ? p_->size() : 0; }
  bool empty() const { return !p_ || p_->empty(); }
  // The container to write to, private to this holder.
  C& edit() {
    if (!p_) p_ = std::make_shared<C>();
    else if (!pieces_detail::sole_holder(p_)) p_ = std::make_shared<C>(*p_);
    return const_cast<C&>(*p_);
  }
  void clear() { p_.reset(); }

 protected:
  WholePiece() = default;
  explicit WholePiece(C&& c) {
    if (!c.empty()) p_ = std::make_shared<C>(std::move(c));
  }
  friend bool same_whole(const WholePiece& a, const WholePiece& b) { return a.p_ == b.p_ || a.get() == b.get(); }
  std::shared_ptr<const C> p_;

 private:
  static const C& empty_container() {
    static const C e;
    return e;
  }
};

template <class T>
class SharedList : public WholePiece<std::vector<T>> {
  using Base = WholePiece<std::vector<T>>;
  using Base::p_;

 public:
  using Vec = std::vector<T>;
  using value_type = T;
  using size_type = std::size_t;
  using difference_type = std::ptrdiff_t;
  using reference = T&;
  using const_reference = const T&;
  using iterator = typename Vec::iterator;
  using const_iterator = typename Vec::const_iterator;

  using Base::edit;
  using Base::get;
  SharedList() = default;
  SharedList(std::initializer_list<T> init) : Base(Vec(init)) {}
  SharedList(const Vec& v) : Base(Vec(v)) {}  // NOLINT
  SharedList(Vec&& v) : Base(std::move(v)) {}  // NOLINT
  template <class It>
  SharedList(It first, It last) : Base(Vec(first, last)) {}

  const T& operator[](size_type i) const { return (*p_)[i]; }
  const T& at(size_type i) const { return get().at(i); }
  const T& front() const { return p_->front(); }
  const T& back() const { return p_->back(); }
  const_iterator begin() const { return get().begin(); }
  const_iterator end() const { return get().end(); }
  const_iterator cbegin() const { return get().begin(); }
  const_iterator cend() const { return get().end(); }
  const T* data() const { return get().data(); }

  // Iteration (even of a non-const list) is read-only; loops that change
  // elements go through edit().
  T& operator[](size_type i) { return edit()[i]; }
  T& at(size_type i) { return edit().at(i); }
  T& front() { return edit().front(); }
  T& back() { return edit().back(); }
  void push_back(const T& v) { edit().push_back(v); }
  void push_back(T&& v) { edit().push_back(std::move(v)); }
  template <class... A>
  T& emplace_back(A&&... a) { return edit().emplace_back(std::forward<A>(a)...); }
  void pop_back() { edit().pop_back(); }
  // Positions may come from before the list was made private: they are
  // carried over by index.
  iterator insert(const_iterator pos, const T& v) { return insert(pos, T(v)); }
  iterator insert(const_iterator pos, T&& v) {
    auto i = pos - begin();
    Vec& e = edit();
    return e.insert(e.begin() + i, std::move(v));
  }
  template <class It>
  iterator insert(const_iterator pos, It first, It last) {
    auto i = pos - begin();
    Vec& e = edit();
    return e.insert(e.begin() + i, first, last);
  }
  iterator erase(const_iterator pos) {
    auto i = pos - begin();
    Vec& e = edit();
    return e.erase(e.begin() + i);
  }
  iterator erase(const_iterator first, const_iterator last) {
    auto i = first - begin();
    auto j = last - begin();
    Vec& e = edit();
    return e.erase(e.begin() + i, e.begin() + j);
  }
  void reserve(size_type n) { edit().reserve(n); }
  void resize(size_type n) { edit().resize(n); }
  void swap(SharedList& other) noexcept { p_.swap(other.p_); }
  template <class Pred>
  friend size_type erase_if(SharedList& list, Pred pred) {
    if (list.empty()) return 0;
    return std::erase_if(list.edit(), pred);
  }

  friend bool operator==(const SharedList& a, const SharedList& b) { return same_whole(a, b); }
  friend bool operator==(const SharedList& a, const Vec& b) { return a.get() == b; }
};

template <class K, class V>
class SharedMap : public WholePiece<std::map<K, V>> {
  using Base = WholePiece<std::map<K, V>>;

 public:
  using Map = std::map<K, V>;
  using key_type = K;
  using mapped_type = V;
  using value_type = typename Map::value_type;
  using size_type = std::size_t;
  using iterator = typename Map::iterator;
  using const_iterator = typename Map::const_iterator;

  using Base::edit;
  using Base::get;
  SharedMap() = default;
  SharedMap(std::initializer_list<value_type> init) : Base(Map(init)) {}
  SharedMap(const Map& m) : Base(Map(m)) {}  // NOLINT
  SharedMap(Map&& m) : Base(std::move(m)) {}  // NOLINT

  // Lookups and iteration (even of a non-const map) are read-only; changes
  // go through edit() or the writing calls below.
  const_iterator find(const K& k) const { return get().find(k); }
  size_type count(const K& k) const { return get().count(k); }
  bool contains(const K& k) const { return get().contains(k); }
  const V& at(const K& k) const { return get().at(k); }
  const_iterator begin() const { return get().begin(); }
  const_iterator end() const { return get().end(); }
  const_iterator cbegin() const { return get().begin(); }
  const_iterator cend() const { return get().end(); }

  V& operator[](const K& k) { return edit()[k]; }
  V& operator[](K&& k) { return edit()[std::move(k)]; }
  template <class... A>
  std::pair<iterator, bool> emplace(A&&... a) { return edit().emplace(std::forward<A>(a)...); }
  template <class... A>
  std::pair<iterator, bool> try_emplace(const K& k, A&&... a) { return edit().try_emplace(k, std::forward<A>(a)...); }
  std::pair<iterator, bool> insert(const value_type& v) { return edit().insert(v); }
  template <class M>
  std::pair<iterator, bool> insert_or_assign(const K& k, M&& m) { return edit().insert_or_assign(k, std::forward<M>(m)); }
  size_type erase(const K& k) { return count(k) ? edit().erase(k) : 0; }
  void swap(SharedMap& other) noexcept { this->p_.swap(other.p_); }
  template <class Pred>
  friend size_type erase_if(SharedMap& map, Pred pred) {
    if (map.empty()) return 0;
    return std::erase_if(map.edit(), pred);
  }

  friend bool operator==(const SharedMap& a, const SharedMap& b) { return same_whole(a, b); }
  friend bool operator==(const SharedMap& a, const Map& b) { return a.get() == b; }
};

}  // namespace vornell

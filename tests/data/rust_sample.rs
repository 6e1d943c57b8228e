// Sample crate for the demangler tests.  Each line it prints names one of its
// functions and the texts that function's symbol must read as:
//   OFFSET <tab> V0 TEXT <tab> LEGACY TEXT
// OFFSET is the function's address minus that of `rust_sample_anchor` (or
// "-" when the function is found by its text alone), and a text of "-" is not
// checked.  The texts come from std::any::type_name of the same items where
// it prints them as the manglings do, and are written out here otherwise.
use std::any::{type_name, type_name_of_val};
use std::fmt;
use std::hint::black_box;

pub struct Point {
    x: i32,
}

pub struct Wrap<T>(T);

pub trait Show {
    fn show(&self) -> usize;
}

impl fmt::Display for Point {
    fn fmt(&self, f: &mut fmt::Formatter) -> fmt::Result {
        write!(f, "{}", self.x)
    }
}

impl Point {
    #[inline(never)]
    pub fn norm(&self) -> i32 {
        self.x.abs()
    }
}

impl<T> Wrap<T> {
    #[inline(never)]
    pub fn get(&self) -> &T {
        &self.0
    }
}

impl<T> Show for Wrap<T> {
    #[inline(never)]
    fn show(&self) -> usize {
        std::mem::size_of::<T>()
    }
}

pub mod inner {
    pub mod deeper {
        #[inline(never)]
        pub fn leaf() -> u8 {
            2
        }
    }
}

#[inline(never)]
fn probe<T: ?Sized>() -> &'static str {
    type_name::<T>()
}

#[inline(never)]
fn gödel() -> u8 {
    1
}

#[inline(never)]
fn const_usize<const N: usize>() -> usize {
    N
}

#[inline(never)]
fn const_i32<const N: i32>() -> i32 {
    N
}

#[inline(never)]
fn const_u128<const N: u128>() -> u128 {
    N
}

#[inline(never)]
fn const_bool<const B: bool>() -> bool {
    B
}

#[inline(never)]
fn const_char<const C: char>() -> char {
    C
}

#[no_mangle]
pub extern "C" fn rust_sample_anchor() {}

fn line(address: *const (), v0: &str, legacy: &str) {
    let anchor = rust_sample_anchor as extern "C" fn() as *const () as isize;
    println!("{}\t{}\t{}", address as isize - anchor, v0, legacy);
}

fn found(v0: &str, legacy: &str) {
    println!("-\t{}\t{}", v0, legacy);
}

macro_rules! probe {
    ($t:ty) => {
        probe!($t, type_name::<$t>())
    };
    ($t:ty, $text:expr) => {{
        let f = probe::<$t> as fn() -> &'static str;
        black_box(f());
        line(
            f as *const (),
            &format!("rust_sample::probe::<{}>", $text),
            "rust_sample::probe",
        );
    }};
}

macro_rules! constant {
    ($f:ident, $t:ty, $value:expr, $text:expr) => {{
        let f = $f::<$value> as fn() -> $t;
        black_box(f());
        line(
            f as *const (),
            &format!("rust_sample::{}::<{}>", stringify!($f), $text),
            concat!("rust_sample::", stringify!($f)),
        );
    }};
}

fn main() {
    probe!(u8);
    probe!(i64);
    probe!(bool);
    probe!(char);
    probe!(f32);
    probe!(f64);
    probe!(i128);
    probe!(u128);
    probe!(isize);
    probe!(usize);
    probe!(str);
    probe!(());
    probe!((u8,));
    probe!((u8, i32, char));
    probe!([u16; 3]);
    probe!([u8]);
    probe!(&[u8]);
    probe!(&mut str);
    probe!(*const u8);
    probe!(*mut [i32]);
    probe!(fn(u8) -> u16);
    probe!(unsafe extern "C" fn(i32, ...) -> i32);
    probe!(extern "C-unwind" fn());
    probe!(Option<&str>);
    probe!(String);
    probe!(Vec<u8>);
    probe!(Wrap<Wrap<u8>>);
    probe!((Wrap<u8>, Wrap<u8>));
    probe!((Point, &Point, &mut Point));
    probe!(&dyn fmt::Debug);
    probe!(&dyn Iterator<Item = u8>);
    probe!(Box<dyn Show>);
    // type_name leaves the binders out of these.
    probe!(for<'a> fn(&'a u8) -> &'a u8, "for<'a> fn(&'a u8) -> &'a u8");
    probe!(for<'a, 'b> fn(&'a u8, &'b u16), "for<'a, 'b> fn(&'a u8, &'b u16)");

    constant!(const_usize, usize, 3, "3");
    constant!(const_i32, i32, -5, "-5");
    constant!(const_u128, u128, 0x1234567890abcdef1234, format!("0x{:x}", 0x1234567890abcdef1234u128));
    constant!(const_bool, bool, true, "true");
    constant!(const_char, char, 'A', "'A'");
    constant!(const_char, char, '\n', "'\\n'");

    let f = Point::norm as fn(&Point) -> i32;
    black_box(f(&Point { x: -3 }));
    line(
        f as *const (),
        &format!("<{}>::norm", type_name::<Point>()),
        type_name_of_val(&Point::norm),
    );

    let f = Wrap::<u16>::get as fn(&Wrap<u16>) -> &u16;
    black_box(f(&Wrap(7)));
    line(
        f as *const (),
        &format!("<{}>::get", type_name::<Wrap<u16>>()),
        "rust_sample::Wrap<T>::get",
    );

    let f = <Point as fmt::Display>::fmt as fn(&Point, &mut fmt::Formatter) -> fmt::Result;
    black_box(format!("{}", Point { x: 4 }));
    let name = type_name_of_val(&<Point as fmt::Display>::fmt);
    line(f as *const (), name, name);

    let f = <Wrap<u8> as Show>::show as fn(&Wrap<u8>) -> usize;
    black_box(f(&Wrap(1)));
    line(
        f as *const (),
        type_name_of_val(&<Wrap<u8> as Show>::show),
        "<rust_sample::Wrap<T> as rust_sample::Show>::show",
    );

    let f = inner::deeper::leaf as fn() -> u8;
    black_box(f());
    let name = type_name_of_val(&inner::deeper::leaf);
    line(f as *const (), name, name);

    let f = gödel as fn() -> u8;
    black_box(f());
    line(f as *const (), type_name_of_val(&gödel), "-");

    let closure = |x: u8| x.wrapping_add(1);
    black_box(black_box(&closure)(1));
    let name = type_name_of_val(&closure);
    found(&name.replace("{{closure}}", "{closure#0}"), name);
}

--  Sample package for the demangler tests: the names its object exports
--  must read as the declarations below (see tests/demangle/ada_test.cc).
with Ada.Finalization;
with Ada.Streams;

package Ada_Sample is
   type Vec is record
      X, Y : Integer;
   end record;

   function "+" (L, R : Vec) return Vec;
   function "-" (L, R : Vec) return Vec;
   function "*" (L : Vec; R : Integer) return Vec;
   function "/" (L : Vec; R : Integer) return Vec;
   function "mod" (L : Vec; R : Integer) return Vec;
   function "rem" (L : Vec; R : Integer) return Vec;
   function "**" (L : Vec; R : Natural) return Vec;
   function "&" (L, R : Vec) return Vec;
   function "and" (L, R : Vec) return Vec;
   function "or" (L, R : Vec) return Vec;
   function "xor" (L, R : Vec) return Vec;
   function "not" (L : Vec) return Vec;
   function "abs" (L : Vec) return Integer;
   function "=" (L, R : Vec) return Boolean;
   function "<" (L, R : Vec) return Boolean;
   function "<=" (L, R : Vec) return Boolean;
   function ">" (L, R : Vec) return Boolean;
   function ">=" (L, R : Vec) return Boolean;

   --  Three overloads of one name.
   procedure Put (V : Vec);
   procedure Put (V : Integer);
   procedure Put (V : Float);

   --  A controlled type: the compiler adds its deep adjust and finalize
   --  and its stream attributes.
   type Counter is new Ada.Finalization.Controlled with record
      N : Integer := 0;
   end record;
   overriding procedure Adjust (C : in out Counter);
   overriding procedure Finalize (C : in out Counter);

   procedure Read_Vec
     (S : not null access Ada.Streams.Root_Stream_Type'Class; V : out Vec);
   for Vec'Read use Read_Vec;

   protected type Guard is
      entry Wait;
      procedure Open;
   private
      Ready : Boolean := False;
   end Guard;

   --  Holds a nested function.
   function Outer (N : Integer) return Integer;
end Ada_Sample;
